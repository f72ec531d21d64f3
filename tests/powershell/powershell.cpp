// A stand-in for powershell.exe in tests. It decodes -EncodedCommand,
// records what it was given, and answers as a fixture tells it.
//
// QUORVEL_POWERSHELL_RECORD   file that receives {"arguments", "command", "workingDirectory"}
// QUORVEL_POWERSHELL_LOG      file that gets the same object appended as one line per run
//                             (a process may run PowerShell more than once)
// QUORVEL_POWERSHELL_FIXTURE  JSON file of the answer, all keys optional:
//   "stdout"       text printed on standard output
//   "stdoutFile"   file (beside the fixture) whose bytes are printed instead
//   "stdoutHex"    bytes printed instead, in hexadecimal (for ill-formed UTF-8)
//   "stderrBytes"  how many bytes to write to standard error first
//   "sleepMs"      how long to wait before answering
//   "exitCode"     the exit code (0)
// Without a fixture it prints nothing and exits with 0, as the do-nothing
// program of a fresh test prefix does.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#endif

#include "common/base64.h"
#include "common/json.h"
#include "common/text.h"

namespace {

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> out;
#ifdef _WIN32
  (void)argc;
  (void)argv;
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  for (int i = 1; wide && i < n; ++i) out.push_back(quorvel::fromWide(wide[i]));
  if (wide) LocalFree(wide);
#else
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
#endif
  return out;
}

std::string environment(const char* name) {
#ifdef _WIN32
  const std::wstring key = quorvel::toWide(name);
  wchar_t buffer[32768];
  const DWORD n = GetEnvironmentVariableW(key.c_str(), buffer, 32768);
  if (n == 0 || n >= 32768) return {};
  return quorvel::fromWide(std::wstring_view(buffer, n));
#else
  const char* v = std::getenv(name);
  return v ? v : "";
#endif
}

std::ifstream openIn(const std::string& path) {
#ifdef _WIN32
  return std::ifstream(std::filesystem::path(quorvel::toWide(path)), std::ios::binary);
#else
  return std::ifstream(path, std::ios::binary);
#endif
}

std::string readAll(const std::string& path) {
  std::ifstream in = openIn(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeAll(const std::string& path, const std::string& bytes,
              std::ios::openmode mode = std::ios::trunc) {
#ifdef _WIN32
  std::ofstream out(std::filesystem::path(quorvel::toWide(path)), std::ios::binary | mode);
#else
  std::ofstream out(path, std::ios::binary | mode);
#endif
  out << bytes;
}

// The command as PowerShell would see it: base64 of UTF-16LE.
std::string decodeCommand(const std::string& encoded) {
  try {
    const quorvel::Bytes bytes = quorvel::decode64(encoded);
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      units += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    }
    return quorvel::toUtf8Lossy(units);
  } catch (...) {
    return {};
  }
}

std::string fromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  const std::vector<std::string> args = arguments(argc, argv);
  std::string command;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-EncodedCommand") command = decodeCommand(args[i + 1]);
  }
  const std::string record = environment("QUORVEL_POWERSHELL_RECORD");
  const std::string log = environment("QUORVEL_POWERSHELL_LOG");
  if (!record.empty() || !log.empty()) {
    quorvel::Json r = {{"arguments", args}, {"command", command}};
#ifdef _WIN32
    r["workingDirectory"] = quorvel::fromWide(std::filesystem::current_path().wstring());
#else
    r["workingDirectory"] = std::filesystem::current_path().string();
#endif
    if (!record.empty()) writeAll(record, r.dump());
    if (!log.empty()) writeAll(log, r.dump() + "\n", std::ios::app);
  }
  const std::string fixturePath = environment("QUORVEL_POWERSHELL_FIXTURE");
  if (fixturePath.empty()) return 0;
  quorvel::Json fixture;
  try {
    fixture = quorvel::Json::parse(readAll(fixturePath));
  } catch (...) {
    std::fputs("stand-in: unreadable fixture\n", stderr);
    return 70;
  }
  if (fixture.contains("stderrBytes")) {
    const std::string noise(fixture["stderrBytes"].get<std::size_t>(), 'e');
    std::fwrite(noise.data(), 1, noise.size(), stderr);
    std::fflush(stderr);
  }
  if (fixture.contains("sleepMs")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(fixture["sleepMs"].get<int>()));
  }
  std::string out;
  if (fixture.contains("stdout")) out = fixture["stdout"].get<std::string>();
  if (fixture.contains("stdoutHex")) out = fromHex(fixture["stdoutHex"].get<std::string>());
  if (fixture.contains("stdoutFile")) {
    const auto slash = fixturePath.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "" : fixturePath.substr(0, slash + 1);
    out = readAll(folder + fixture["stdoutFile"].get<std::string>());
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return fixture.value("exitCode", 0);
}
