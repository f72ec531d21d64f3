// The real process, token and window calls behind the elevated-process watcher.
#pragma once

#include <windows.h>

#include "capacity_plugin/elevated_process_watcher.h"

namespace quorvel_capacity {

ParentMap ReadParentMap();
// Parents and creation times from one NtQuerySystemInformation call; the
// Toolhelp parent map alone when that call fails.
ProcessListing ReadProcessListing();
std::u16string QueryImagePath(HANDLE process);
std::vector<std::uint8_t> ReadTokenUser(HANDLE token);

// The WINEVENTPROC given to SetWinEventHook.
void CALLBACK OnWinEvent(HWINEVENTHOOK hook, DWORD event, HWND window, LONG objectId,
                         LONG childId, DWORD eventThread, DWORD eventTime);

class Win32ProcessApi final : public ProcessApi {
 public:
  std::uint32_t CurrentProcessId() override;
  Handle CurrentProcess() override;
  Handle OpenProcessToken(Handle process) override;
  Handle OpenProcess(std::uint32_t pid) override;
  void CloseHandle(Handle handle) override;
  std::vector<std::uint8_t> ReadTokenUser(Handle token) override;
  bool EqualUserSid(const std::vector<std::uint8_t>& a,
                    const std::vector<std::uint8_t>& b) override;
  std::optional<bool> TokenIsElevated(Handle token) override;
  std::optional<std::uint64_t> ProcessCreationTime(Handle process) override;
  std::u16string QueryImagePath(Handle process) override;
  bool SamePathIgnoringCase(const std::u16string& a, const std::u16string& b) override;
  std::optional<SystemTime> FileTimeToSystemTime(std::uint64_t fileTime) override;
  ParentMap ReadParentMap() override;
  ProcessListing ReadProcessListing() override;
  std::uint32_t WindowProcessId(WindowHandle window) override;
  HookHandle SetWinEventHook(std::uint32_t event) override;
  void UnhookWinEvent(HookHandle hook) override;
};

// The process's one instance.
ProcessApi& RealProcessApi();

}  // namespace quorvel_capacity
