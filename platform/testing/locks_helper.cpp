// Second process of the lock tests.
//   locks_helper <lock file> block|try <marker directory>
// Takes the lock, creates <marker directory>/locked, then holds the lock until
// <marker directory>/release exists. Exit 0 after releasing, 3 when a
// non-blocking attempt found the lock held, 2 on any other failure.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "common/errors.h"
#include "platform/files.h"
#include "platform/locks.h"

int main(int argc, char** argv) {
  using namespace quorvel;
  if (argc != 4) return 2;
  const std::string mode = argv[2];
  const std::string markers = argv[3];
  try {
    FileLock lock;
    try {
      lock = FileLock::acquire(argv[1], mode == "try" ? LockWait::NonBlocking : LockWait::Blocking);
    } catch (const FileSystemFailure&) {
      return mode == "try" ? 3 : 2;
    }
    writeFileFlushed(markers + "/locked", "");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fileExists(markers + "/release")) {
      if (std::chrono::steady_clock::now() > end) return 2;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
}
