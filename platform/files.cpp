#include "platform/files.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include "common/text.h"
#endif

namespace quorvel {

void writeFileReplacing(const std::string& path, const std::string& temporary,
                        std::string_view bytes) {
  writeFileFlushed(temporary, bytes);
  replaceFile(temporary, path);
}

std::vector<std::string> fileNamesIn(const std::string& directory) {
#ifdef _WIN32
  const std::filesystem::path folder(toWide(directory));
#else
  const std::filesystem::path folder(directory);
#endif
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
#ifdef _WIN32
    names.push_back(fromWide(it->path().filename().wstring()));
#else
    names.push_back(it->path().filename().string());
#endif
  }
  return names;
}

}  // namespace quorvel
