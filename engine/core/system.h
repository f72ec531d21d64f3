// The few operating-system calls of the engine core.
#pragma once

#include <string>

namespace quorvel::engine::core {

// `path` as given when absolute, else joined to the executable's folder.
std::string resolveFromExecutable(const std::string& path);

// A loaded library, kept loaded for the life of the process: its code may
// still run on the application thread after the engine is gone.
void* loadLibrary(const std::string& path, std::string& error);
void* findSymbol(void* library, const char* name);

[[noreturn]] void exitProcessNow(int code);

}  // namespace quorvel::engine::core
