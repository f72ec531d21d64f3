// The capacity plug-in's test build, installed only into the end-to-end tests'
// copies of the tree: the product's plug-in, except that memory, battery and
// disk readings come from the file QUORVEL_TEST_CAPACITY_FILE names, when set.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "capacity_plugin/capacity_system_win32.h"
#include "capacity_plugin/process_api_win32.h"
#include "capacity_plugin/quorvel_capacity_plugin.h"
#include "capacity_plugin/quorvel_capacity_plugin_c_api.h"
#include "capacity_plugin/testing/capacity_system_file.h"

namespace quorvel_capacity {
namespace {

CapacitySystem& CapacitySource() {
  static const std::unique_ptr<CapacitySystem> fromFile = []() -> std::unique_ptr<CapacitySystem> {
    const wchar_t* file = _wgetenv(L"QUORVEL_TEST_CAPACITY_FILE");
    if (!file || !*file) return nullptr;
    return std::make_unique<FileCapacitySystem>(std::filesystem::path(file), RealCapacitySystem());
  }();
  return fromFile ? *fromFile : RealCapacitySystem();
}

}  // namespace
}  // namespace quorvel_capacity

void QuorvelCapacityPluginCApiRegisterWithRegistrar(QuorvelRegistrarRef registrar) {
  quorvel_capacity::RegisterCapacityChannel(
      quorvel::engine::PluginRegistrar::forHandle(registrar), quorvel_capacity::CapacitySource(),
      quorvel_capacity::RealProcessApi());
}
