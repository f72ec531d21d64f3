// The inventory run: the script "assets/windows_monitor.ps1" through
// powershell.exe, answering the installed software, processor, architecture
// and how elevated processes are observed (an InventoryResult).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "platform/process.h"

namespace quorvel {

inline constexpr std::chrono::milliseconds kInventoryLimit{25000};
inline constexpr char kInventoryAsset[] = "assets/windows_monitor.ps1";

// {"administratorEvents": "unavailable"}: what a failed run gives.
Json inventoryFailureValue();

// "& {", a line feed, the script, a line feed, "} -Inventory".
std::string inventoryCommand(std::string_view script);

// The command as UTF-16LE (no byte-order mark) in standard base64, as
// -EncodedCommand takes it.
std::string encodePowerShellCommand(std::string_view command);

// "-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden",
// "-EncodedCommand", `encoded`.
std::vector<std::string> powerShellArguments(const std::string& encoded);

// Where the application's assets lie: "app_assets" beside the module that
// holds this code (the application library in data/).
std::string applicationAssetPath(std::string_view name);

// An asset's text; FileSystemFailure when it cannot be read, FormatFailure
// when it is not UTF-8.
std::string readApplicationAsset(std::string_view name);

struct WindowsMonitorSources {
  std::function<std::string()> readScript;
  ProcessRunner* runner = nullptr;
  std::string program;  // powershell.exe by its full path
};

// The script asset, the system's process runner and PowerShell of the
// system directory.
WindowsMonitorSources systemWindowsMonitorSources();

// Runs the inventory. A start failure, a run past the 25-second limit (the
// process is killed) or an exit code other than 0 give the failure value.
// Output that is not UTF-8 or not JSON throws FormatFailure, JSON that is
// not an object TypeFailure; an unreadable script fails as reading does.
Json collectWindowsMonitoring();
Json collectWindowsMonitoring(const WindowsMonitorSources& sources);

}  // namespace quorvel
