#include "agent/windows_monitor.h"

#include <cerrno>
#include <optional>
#include <utility>

#include "common/base64.h"
#include "common/errors.h"
#include "common/text.h"
#include "platform/files.h"

namespace quorvel {

Json inventoryFailureValue() { return Json{{"administratorEvents", "unavailable"}}; }

std::string inventoryCommand(std::string_view script) {
  std::string command = "& {\n";
  command += script;
  command += "\n} -Inventory";
  return command;
}

std::string encodePowerShellCommand(std::string_view command) {
  const std::u16string units = toUtf16Lossy(command);
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t u : units) {
    bytes += static_cast<char>(u & 0xff);
    bytes += static_cast<char>(u >> 8);
  }
  return base64Encode(bytes);
}

std::vector<std::string> powerShellArguments(const std::string& encoded) {
  return {"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-EncodedCommand", encoded};
}

std::string applicationAssetPath(std::string_view name) {
  std::string path = currentModuleDirectory() + "/app_assets/" + std::string(name);
#ifdef _WIN32
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  return path;
}

std::string readApplicationAsset(std::string_view name) {
  const std::string path = applicationAssetPath(name);
  std::optional<std::string> bytes;
  try {
    bytes = readFileIfExists(path);
  } catch (const FileSystemFailure& failure) {
    throw FileSystemFailure("cannot read the asset", path, failure.code);
  }
  if (!bytes) throw FileSystemFailure("cannot open the asset", path, ENOENT);
  if (!isValidUtf8(*bytes)) throw FormatFailure("asset is not UTF-8: " + path);
  return std::move(*bytes);
}

WindowsMonitorSources systemWindowsMonitorSources() {
  WindowsMonitorSources s;
  s.readScript = [] { return readApplicationAsset(kInventoryAsset); };
  s.runner = &systemProcessRunner();
  s.program = systemPowerShellPath();
  return s;
}

Json collectWindowsMonitoring() { return collectWindowsMonitoring(systemWindowsMonitorSources()); }

Json collectWindowsMonitoring(const WindowsMonitorSources& sources) {
  const std::string script = sources.readScript();
  const std::vector<std::string> arguments =
      powerShellArguments(encodePowerShellCommand(inventoryCommand(script)));
  CapturedRun run;
  try {
    run = sources.runner->runCaptured(sources.program, arguments, kInventoryLimit);
  } catch (const ProcessStartFailure&) {
    return inventoryFailureValue();
  }
  // Whatever a killed or failed run printed is not looked at.
  if (run.timedOut || run.exitCode != 0) return inventoryFailureValue();
  return decodeObject(run.output);
}

}  // namespace quorvel
