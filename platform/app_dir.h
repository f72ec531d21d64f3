// The user's application-support directory: where the local state, the lock
// files and the encrypted store's file lie.
#pragma once

#include <optional>
#include <string>

namespace quorvel {

// Asks the platform for the directory anew and creates it with its parents.
// Windows: roaming application data, then the running executable's
// version-resource CompanyName and ProductName. Throws FileSystemFailure when
// it cannot be created, Failure when the platform names no directory
// (natively unless tests set one; on Windows when neither the version
// resource nor the fallback names give both names).
std::string applicationSupportDirectory();

// Tests: use `directory` instead of the platform's; nothing restores it.
void setApplicationSupportDirectoryForTesting(std::optional<std::string> directory);

struct ApplicationNames {
  std::string company;
  std::string product;
};

// Names used when the running executable has no version resource that gives
// them (test executables have none). No fallback unless set.
void setFallbackApplicationNames(std::optional<ApplicationNames> names);

// The running executable's CompanyName and ProductName from its version
// resource; nothing when it has none (always nothing natively).
std::optional<ApplicationNames> executableApplicationNames();

}  // namespace quorvel
