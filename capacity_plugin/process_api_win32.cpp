#include "capacity_plugin/process_api_win32.h"

#include <tlhelp32.h>
#include <wchar.h>
#include <winternl.h>

#include <algorithm>
#include <vector>

namespace quorvel_capacity {

namespace {

HANDLE AsHandle(Handle h) { return reinterpret_cast<HANDLE>(h); }
Handle FromHandle(HANDLE h) { return reinterpret_cast<Handle>(h); }

constexpr DWORD kImagePathUnits = 32768;

}  // namespace

ParentMap ReadParentMap() {
  ParentMap parents;
  ScopedHandle snapshot(RealProcessApi(),
                        FromHandle(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)));
  if (!snapshot) return parents;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  static_assert(sizeof entry == 568);
  if (!::Process32FirstW(AsHandle(snapshot.get()), &entry)) return parents;
  do {
    parents[entry.th32ProcessID] = entry.th32ParentProcessID;
  } while (::Process32NextW(AsHandle(snapshot.get()), &entry));
  return parents;
}

ProcessListing ReadProcessListing() {
  constexpr NTSTATUS kLengthMismatch = static_cast<NTSTATUS>(0xC0000004);
  // Kept between calls (all on the main thread): sized by the largest list
  // seen, so a call is one request to the system.
  static std::vector<unsigned char> buffer(64 * 1024);
  NTSTATUS status;
  for (int attempt = 0;; ++attempt) {
    ULONG needed = 0;
    status = ::NtQuerySystemInformation(SystemProcessInformation, buffer.data(),
                                        static_cast<ULONG>(buffer.size()), &needed);
    if (status != kLengthMismatch || attempt >= 4) break;
    buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 16 * 1024));
  }
  if (status < 0) return {quorvel_capacity::ReadParentMap(), {}};
  ProcessListing listing;
  for (std::size_t offset = 0;;) {
    const auto* info = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(buffer.data() + offset);
    const auto pid = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(info->UniqueProcessId));
    listing.parents[pid] = static_cast<std::uint32_t>(
        reinterpret_cast<std::uintptr_t>(info->InheritedFromUniqueProcessId));
    listing.created[pid] = static_cast<std::uint64_t>(info->CreateTime.QuadPart);
    if (info->NextEntryOffset == 0) break;
    offset += info->NextEntryOffset;
  }
  return listing;
}

std::u16string QueryImagePath(HANDLE process) {
  std::u16string buffer(kImagePathUnits, u'\0');
  DWORD size = kImagePathUnits;
  if (!::QueryFullProcessImageNameW(process, 0, reinterpret_cast<wchar_t*>(buffer.data()),
                                    &size)) {
    return {};
  }
  buffer.resize(size);
  return buffer;
}

std::vector<std::uint8_t> ReadTokenUser(HANDLE token) {
  DWORD length = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &length);  // reports the size only
  if (length == 0) return {};
  std::vector<std::uint8_t> buffer(length, 0);
  if (!::GetTokenInformation(token, TokenUser, buffer.data(), length, &length)) return {};
  return buffer;
}

void CALLBACK OnWinEvent(HWINEVENTHOOK hook, DWORD event, HWND window, LONG objectId,
                         LONG childId, DWORD, DWORD) {
  HandleWinEvent(reinterpret_cast<HookHandle>(hook), event, reinterpret_cast<WindowHandle>(window),
                 objectId, childId);
}

std::uint32_t Win32ProcessApi::CurrentProcessId() { return ::GetCurrentProcessId(); }

Handle Win32ProcessApi::CurrentProcess() { return FromHandle(::GetCurrentProcess()); }

Handle Win32ProcessApi::OpenProcessToken(Handle process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(AsHandle(process), TOKEN_QUERY, &token)) return 0;
  return FromHandle(token);
}

Handle Win32ProcessApi::OpenProcess(std::uint32_t pid) {
  return FromHandle(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
}

void Win32ProcessApi::CloseHandle(Handle handle) { ::CloseHandle(AsHandle(handle)); }

std::vector<std::uint8_t> Win32ProcessApi::ReadTokenUser(Handle token) {
  return quorvel_capacity::ReadTokenUser(AsHandle(token));
}

bool Win32ProcessApi::EqualUserSid(const std::vector<std::uint8_t>& a,
                                   const std::vector<std::uint8_t>& b) {
  if (a.size() < sizeof(TOKEN_USER) || b.size() < sizeof(TOKEN_USER)) return false;
  auto sidOf = [](const std::vector<std::uint8_t>& buffer) {
    return reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
  };
  return ::EqualSid(sidOf(a), sidOf(b)) != FALSE;
}

std::optional<bool> Win32ProcessApi::TokenIsElevated(Handle token) {
  TOKEN_ELEVATION elevation{};
  static_assert(sizeof elevation == 4);
  DWORD length = 0;
  if (!::GetTokenInformation(AsHandle(token), TokenElevation, &elevation, sizeof elevation,
                             &length)) {
    return std::nullopt;
  }
  return elevation.TokenIsElevated != 0;
}

std::optional<std::uint64_t> Win32ProcessApi::ProcessCreationTime(Handle process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(AsHandle(process), &created, &exited, &kernel, &user)) {
    return std::nullopt;
  }
  return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

std::u16string Win32ProcessApi::QueryImagePath(Handle process) {
  return quorvel_capacity::QueryImagePath(AsHandle(process));
}

bool Win32ProcessApi::SamePathIgnoringCase(const std::u16string& a, const std::u16string& b) {
  return ::_wcsicmp(reinterpret_cast<const wchar_t*>(a.c_str()),
                    reinterpret_cast<const wchar_t*>(b.c_str())) == 0;
}

std::optional<SystemTime> Win32ProcessApi::FileTimeToSystemTime(std::uint64_t fileTime) {
  FILETIME ft{static_cast<DWORD>(fileTime), static_cast<DWORD>(fileTime >> 32)};
  SYSTEMTIME st{};
  if (!::FileTimeToSystemTime(&ft, &st)) return std::nullopt;
  return SystemTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                    st.wMilliseconds};
}

ParentMap Win32ProcessApi::ReadParentMap() { return quorvel_capacity::ReadParentMap(); }

ProcessListing Win32ProcessApi::ReadProcessListing() {
  return quorvel_capacity::ReadProcessListing();
}

std::uint32_t Win32ProcessApi::WindowProcessId(WindowHandle window) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(reinterpret_cast<HWND>(window), &pid);
  return pid;
}

HookHandle Win32ProcessApi::SetWinEventHook(std::uint32_t event) {
  return reinterpret_cast<HookHandle>(::SetWinEventHook(
      event, event, nullptr, OnWinEvent, 0, 0, WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS));
}

void Win32ProcessApi::UnhookWinEvent(HookHandle hook) {
  ::UnhookWinEvent(reinterpret_cast<HWINEVENTHOOK>(hook));
}

ProcessApi& RealProcessApi() {
  static Win32ProcessApi api;
  return api;
}

}  // namespace quorvel_capacity
