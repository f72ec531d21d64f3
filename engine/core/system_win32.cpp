#include <windows.h>

#include <cstdio>
#include <string>

#include "common/text.h"
#include "system.h"

namespace quorvel::engine::core {

namespace {
bool isAbsolute(const std::wstring& path) {
  if (path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') &&
      (path[1] == L'\\' || path[1] == L'/')) {
    return true;  // UNC or \\?\ path
  }
  return path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
}

std::wstring executableFolder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return L"";
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  const auto slash = buffer.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"" : buffer.substr(0, slash);
}
}  // namespace

std::string resolveFromExecutable(const std::string& path) {
  const std::wstring wide = toWide(path);
  if (isAbsolute(wide)) return path;
  const std::wstring folder = executableFolder();
  if (folder.empty()) return path;
  return fromWide(folder + L"\\" + wide);
}

void* loadLibrary(const std::string& path, std::string& error) {
  // The library's own folder is searched for its dependencies first.
  HMODULE library = LoadLibraryExW(toWide(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!library) error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
  return reinterpret_cast<void*>(library);
}

void* findSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void exitProcessNow(int code) {
  std::fflush(nullptr);
  // Immediate: other threads may hold locks that an orderly exit would wait
  // for; the system releases files and locks of the process.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace quorvel::engine::core
