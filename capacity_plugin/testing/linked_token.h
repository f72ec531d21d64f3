// Test support: the programs of the capacity tests start children with the
// limited (linked) token of their own, as a non-elevated process of the same
// user would run.
#pragma once

#include <windows.h>

#include <string>

namespace quorvel_capacity::testing {

// A primary token made from this process's linked token; null when there is
// none. The caller closes it.
inline HANDLE LinkedPrimaryToken() {
  HANDLE own = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &own)) return nullptr;
  TOKEN_LINKED_TOKEN linked{};
  DWORD length = 0;
  HANDLE primary = nullptr;
  if (::GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &length)) {
    ::DuplicateTokenEx(linked.LinkedToken, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary,
                       &primary);
    ::CloseHandle(linked.LinkedToken);
  }
  ::CloseHandle(own);
  return primary;
}

// This program's folder, ending with a backslash.
inline std::wstring ExeFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

}  // namespace quorvel_capacity::testing
