/*
 * Turns the process's UTF-16 command line into UTF-8 arguments, leaving out the program path.
 */
#include "host/entry_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace quorvel::host {

std::vector<std::string> SplitEntryArguments(const wchar_t* commandLine) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(commandLine, &count);
  if (!arguments) return {};
  std::vector<std::string> result;
  // An argument that fails to convert is still pushed, as "", so later ones keep their positions.
  for (int i = 1; i < count; ++i) result.push_back(ToUtf8(arguments[i]));
  LocalFree(arguments);
  return result;
}

std::vector<std::string> CollectEntryArguments() { return SplitEntryArguments(GetCommandLineW()); }

std::string ToUtf8(const wchar_t* text) {
  if (!text) return "";
  const int units = static_cast<int>(wcsnlen(text, 32767));
  // The first call only measures. The length is explicit, so no terminator is counted; empty text
  // gives 0 and returns below.
  const int bytes =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return "";
  std::string result(static_cast<std::size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, result.data(), bytes,
                          nullptr, nullptr) == 0) {
    return "";
  }
  return result;
}

}  // namespace quorvel::host
