#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "common/errors.h"
#include "common/text.h"
#include "platform/app_dir.h"

namespace quorvel {
namespace {

std::wstring executablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::optional<std::string> versionString(const std::vector<BYTE>& block, WORD language,
                                         WORD codePage, const wchar_t* name) {
  wchar_t query[96];
  std::swprintf(query, 96, L"\\StringFileInfo\\%04x%04x\\%ls", language, codePage, name);
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), query, &value, &length) || value == nullptr || length == 0) {
    return std::nullopt;
  }
  std::wstring text(static_cast<const wchar_t*>(value), length);
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  if (text.empty()) return std::nullopt;
  return fromWide(text);
}

std::optional<std::string> askRoamingAppData() {
  PWSTR path = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &path))) {
    if (path) CoTaskMemFree(path);
    return std::nullopt;
  }
  std::string result = fromWide(path);
  CoTaskMemFree(path);
  return result;
}

// Asked once the platform has named it: the agent asks at every pass, and each
// answer reads the registry.
std::optional<std::string> roamingAppData() {
  static std::mutex m;
  static std::optional<std::string> known;
  std::lock_guard lock(m);
  if (!known) known = askRoamingAppData();
  return known;
}

std::optional<ApplicationNames> readExecutableApplicationNames() {
  const std::wstring exe = executablePath();
  if (exe.empty()) return std::nullopt;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(exe.c_str(), 0, size, block.data())) return std::nullopt;

  struct Translation {
    WORD language;
    WORD codePage;
  };
  std::vector<Translation> translations;
  void* value = nullptr;
  UINT length = 0;
  if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) && value) {
    const auto* t = static_cast<const Translation*>(value);
    translations.assign(t, t + length / sizeof(Translation));
  }
  // Common string tables when no translation list is given.
  translations.push_back({0x0409, 1200});
  translations.push_back({0x0409, 1252});
  translations.push_back({0x0000, 1200});
  for (const auto& t : translations) {
    auto company = versionString(block, t.language, t.codePage, L"CompanyName");
    auto product = versionString(block, t.language, t.codePage, L"ProductName");
    if (company && product) return ApplicationNames{*company, *product};
  }
  return std::nullopt;
}

}  // namespace

// The running image cannot change, so its names are read once.
std::optional<ApplicationNames> executableApplicationNames() {
  static const std::optional<ApplicationNames> names = readExecutableApplicationNames();
  return names;
}

std::optional<std::string> platformApplicationSupportDirectory(
    const std::optional<ApplicationNames>& fallback) {
  std::optional<ApplicationNames> names = executableApplicationNames();
  if (!names) names = fallback;
  if (!names) return std::nullopt;
  const auto base = roamingAppData();
  if (!base) throw Failure("the roaming application-data folder is unknown");
  return *base + "\\" + names->company + "\\" + names->product;
}

}  // namespace quorvel
