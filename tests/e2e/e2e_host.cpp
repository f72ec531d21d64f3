// A small stand-in for the host program in end-to-end tests: it runs
// data\app.so with its arguments on an engine that has the capacity and
// secure-storage plug-ins, as the product's host does. With "store ..." it
// works on the per-user record instead, so tests can seed and inspect it:
//   store read            prints the record ("" and exit code 3 when none)
//   store write FILE      stores FILE's text as the record
//   store delete          removes the record
//   store reset           removes the record and the monitoring state
//   dir                   prints the application-support directory
//   modules NAME          prints the modules loaded in each running process
//                         whose program is NAME, one lower-case name a line
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capacity_plugin/quorvel_capacity_plugin_c_api.h"
#include "common/text.h"
#include "platform/app_dir.h"
#include "platform/secure_store.h"
#include "quorvel/engine/engine.h"
#include "secure_storage/secure_storage_plugin_c_api.h"

namespace {

constexpr char kKey[] = "device-sync";

void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

int storeCommand(const std::vector<std::string>& args) {
  quorvel::FileSecureStore store([] { return quorvel::applicationSupportDirectory(); },
                                 quorvel::currentUserProtector());
  const std::string& command = args.at(1);
  if (command == "read") {
    const auto value = store.read(kKey);
    if (!value) return 3;
    print(*value);
    return 0;
  }
  if (command == "write") {
    std::ifstream in(std::filesystem::path(quorvel::toWide(args.at(2))), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    store.write(kKey, text.str());
    return 0;
  }
  if (command == "delete" || command == "reset") {
    store.remove(kKey);
    if (command == "reset") {
      const std::filesystem::path dir(quorvel::toWide(quorvel::applicationSupportDirectory()));
      std::error_code ignored;
      std::filesystem::remove(dir / L"monitoring.json", ignored);
      std::filesystem::remove(dir / L"monitoring.json.tmp", ignored);
    }
    return 0;
  }
  return 2;
}

int modulesCommand(const std::string& program) {
  const std::wstring wanted = quorvel::toWide(program);
  HANDLE processes = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (processes == INVALID_HANDLE_VALUE) return 6;
  int found = 0;
  PROCESSENTRY32W process{};
  process.dwSize = sizeof process;
  for (BOOL more = Process32FirstW(processes, &process); more;
       more = Process32NextW(processes, &process)) {
    if (_wcsicmp(process.szExeFile, wanted.c_str()) != 0) continue;
    HANDLE modules = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process.th32ProcessID);
    if (modules == INVALID_HANDLE_VALUE) continue;
    ++found;
    MODULEENTRY32W module{};
    module.dwSize = sizeof module;
    for (BOOL next = Module32FirstW(modules, &module); next;
         next = Module32NextW(modules, &module)) {
      std::wstring name = module.szModule;
      for (wchar_t& c : name) c = static_cast<wchar_t>(towlower(c));
      print(quorvel::fromWide(name) + "\n");
    }
    CloseHandle(modules);
  }
  CloseHandle(processes);
  return found ? 0 : 3;
}

int runApplication(const std::vector<std::string>& args) {
  quorvel::engine::Project project;
  project.assetsPath = "data/app_assets";
  project.applicationLibrary = "data/app.so";
  project.entryArguments = args;
  quorvel::engine::HeadlessEngine headless(project);
  const quorvel::engine::Engine engine = headless.engine();
  SecureStoragePluginRegisterWithRegistrar(engine.registrar("SecureStoragePlugin"));
  QuorvelCapacityPluginCApiRegisterWithRegistrar(engine.registrar("QuorvelCapacityPluginCApi"));
  if (!headless.runApplication()) return 4;
  // The application ends the process; the interactive mode lives on here.
  for (;;) engine.pumpTasks(1000);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(quorvel::fromWide(argv[i]));
  try {
    if (!args.empty() && args[0] == "store") return storeCommand(args);
    if (args.size() == 2 && args[0] == "modules") return modulesCommand(args[1]);
    if (!args.empty() && args[0] == "dir") {
      print(quorvel::applicationSupportDirectory());
      return 0;
    }
    return runApplication(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "e2e host: %s\n", e.what());
    return 5;
  }
}
