#include "platform/app_dir.h"

namespace quorvel {

// Natively only tests give a directory.
std::optional<std::string> platformApplicationSupportDirectory(
    const std::optional<ApplicationNames>&) {
  return std::nullopt;
}

std::optional<ApplicationNames> executableApplicationNames() { return std::nullopt; }

}  // namespace quorvel
