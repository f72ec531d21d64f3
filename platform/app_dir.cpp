#include "platform/app_dir.h"

#include <mutex>

#include "common/errors.h"
#include "platform/files.h"

namespace quorvel {
namespace {

std::mutex& settingsMutex() {
  static std::mutex m;
  return m;
}
std::optional<std::string>& overrideDirectory() {
  static std::optional<std::string> value;
  return value;
}
std::optional<ApplicationNames>& fallbackNames() {
  static std::optional<ApplicationNames> value;
  return value;
}

}  // namespace

// Platform part: the directory the platform names, not yet created.
std::optional<std::string> platformApplicationSupportDirectory(
    const std::optional<ApplicationNames>& fallback);

void setApplicationSupportDirectoryForTesting(std::optional<std::string> directory) {
  std::lock_guard lock(settingsMutex());
  overrideDirectory() = std::move(directory);
}

void setFallbackApplicationNames(std::optional<ApplicationNames> names) {
  std::lock_guard lock(settingsMutex());
  fallbackNames() = std::move(names);
}

std::string applicationSupportDirectory() {
  std::optional<std::string> directory;
  std::optional<ApplicationNames> fallback;
  {
    std::lock_guard lock(settingsMutex());
    directory = overrideDirectory();
    fallback = fallbackNames();
  }
  if (!directory) directory = platformApplicationSupportDirectory(fallback);
  if (!directory) throw Failure("the platform names no application-support directory");
  createDirectories(*directory);
  return *directory;
}

}  // namespace quorvel
