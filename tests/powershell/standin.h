// Test support for runs of the stand-in powershell.exe: where it lies, the
// environment that steers it, and a scratch folder.
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "common/text.h"
#else
#include <unistd.h>
#endif

#include "common/json.h"
#include "platform/testing/temp_dir.h"

namespace quorvel::testing {
// Its own inline namespace, so these helpers never meet others of the same name.
inline namespace powershell_standin {

inline std::string standinPath() { return QUORVEL_POWERSHELL_STANDIN; }
inline std::string reportFixture(const std::string& name) {
  return std::string(QUORVEL_REPORT_FIXTURES) + "/" + name;
}

inline void setEnvironment(const std::string& name, const std::string& value) {
#ifdef _WIN32
  SetEnvironmentVariableW(toWide(name).c_str(), value.empty() ? nullptr : toWide(value).c_str());
#else
  if (value.empty()) unsetenv(name.c_str());
  else setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline std::filesystem::path pathOf(const std::string& utf8) {
#ifdef _WIN32
  return std::filesystem::path(toWide(utf8));
#else
  return std::filesystem::path(utf8);
#endif
}

inline std::string textOf(const std::filesystem::path& path) {
#ifdef _WIN32
  return fromWide(path.wstring());
#else
  return path.string();
#endif
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(pathOf(path), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(pathOf(path), std::ios::binary | std::ios::trunc);
  out << bytes;
}

#ifdef _WIN32
// Puts the stand-in in the place of the system's powershell.exe (`target`).
inline void installStandinAt(const std::string& target) {
  const std::filesystem::path to = pathOf(target);
  std::filesystem::create_directories(to.parent_path());
  std::filesystem::copy_file(pathOf(standinPath()), to,
                             std::filesystem::copy_options::overwrite_existing);
}
#endif

// A fresh folder, removed with what it holds; paths with the system's separators.
class ScratchDir {
 public:
  std::string file(const std::string& name) const { return textOf(dir_.location() / pathOf(name)); }
  std::string path() const { return textOf(dir_.location()); }

 private:
  TempDir dir_{"quorvel-report"};
};

// Steers the stand-in for one test: writes its fixture and names the record
// file; both variables are cleared at the end.
class Standin {
 public:
  Standin() {
    setEnvironment("QUORVEL_POWERSHELL_RECORD", dir_.file("record.json"));
    setEnvironment("QUORVEL_POWERSHELL_FIXTURE", "");
  }
  ~Standin() {
    setEnvironment("QUORVEL_POWERSHELL_RECORD", "");
    setEnvironment("QUORVEL_POWERSHELL_FIXTURE", "");
  }
  void answer(const Json& fixture) {
    spit(dir_.file("fixture.json"), fixture.dump());
    setEnvironment("QUORVEL_POWERSHELL_FIXTURE", dir_.file("fixture.json"));
  }
  void answerFromFile(const std::string& fixturePath) {
    setEnvironment("QUORVEL_POWERSHELL_FIXTURE", fixturePath);
  }
  // What the last run was given: {"arguments", "command", "workingDirectory"}.
  Json record() const { return Json::parse(slurp(dir_.file("record.json"))); }
  const ScratchDir& dir() const { return dir_; }

 private:
  ScratchDir dir_;
};

}  // namespace powershell_standin
}  // namespace quorvel::testing
