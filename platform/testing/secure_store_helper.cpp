// Second process of the encrypted-store tests. Finds the store the way the
// application does: in the application-support directory named by this
// executable's version resource.
//   secure_store_helper dir FILE       writes the directory into FILE
//   secure_store_helper read KEY FILE  writes the value into FILE; exit 4 when none
//   secure_store_helper write KEY VAL
//   secure_store_helper delete KEY
// Exit 2 on a failure.
#include <cstdio>
#include <string>

#include "platform/app_dir.h"
#include "platform/files.h"
#include "platform/secure_store.h"

int main(int argc, char** argv) {
  using namespace quorvel;
  if (argc < 2) return 2;
  const std::string command = argv[1];
  try {
    if (command == "dir" && argc == 3) {
      writeFileFlushed(argv[2], applicationSupportDirectory());
      return 0;
    }
    FileSecureStore store(applicationSupportDirectory, currentUserProtector());
    if (command == "read" && argc == 4) {
      const auto value = store.read(argv[2]);
      if (!value) return 4;
      writeFileFlushed(argv[3], *value);
      return 0;
    }
    if (command == "write" && argc == 4) {
      store.write(argv[2], argv[3]);
      return 0;
    }
    if (command == "delete" && argc == 3) {
      store.remove(argv[2]);
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  return 2;
}
