/*
 * Replaces a file through a flushed temporary and a rename, in that order.
 */
#include "platform/files.h"

namespace quorvel {

void writeFileReplacing(const std::string& path, const std::string& temporary,
                        std::string_view bytes) {
  writeFileFlushed(temporary, bytes);
  replaceFile(temporary, path);
}

}  // namespace quorvel
