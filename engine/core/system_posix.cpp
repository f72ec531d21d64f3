#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "system.h"

namespace quorvel::engine::core {

std::string resolveFromExecutable(const std::string& path) {
  std::filesystem::path p(path);
  if (p.is_absolute()) return path;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return path;
  return (exe.parent_path() / p).string();
}

void* loadLibrary(const std::string& path, std::string& error) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* message = dlerror();
    error = message ? message : "cannot load " + path;
  }
  return library;
}

void* findSymbol(void* library, const char* name) { return dlsym(library, name); }

void exitProcessNow(int code) {
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace quorvel::engine::core
