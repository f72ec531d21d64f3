#include "capacity_plugin/quorvel_capacity_plugin_c_api.h"

#include <windows.h>

#include <cstdlib>
#include <memory>

#include "capacity_plugin/capacity_system_file.h"
#include "capacity_plugin/capacity_system_win32.h"
#include "capacity_plugin/process_api_win32.h"
#include "capacity_plugin/quorvel_capacity_plugin.h"

namespace quorvel_capacity {
namespace {

// The system's readings, or, for end-to-end tests only, readings from the
// file QUORVEL_TEST_CAPACITY_FILE names. Unset (the product's case) changes nothing.
CapacitySystem& CapacitySource() {
  static const std::unique_ptr<CapacitySystem> fromFile = []() -> std::unique_ptr<CapacitySystem> {
    const wchar_t* file = _wgetenv(L"QUORVEL_TEST_CAPACITY_FILE");
    if (!file || !*file) return nullptr;
    return std::make_unique<FileCapacitySystem>(std::filesystem::path(file), RealCapacitySystem());
  }();
  return fromFile ? *fromFile : RealCapacitySystem();
}

}  // namespace

void RegisterCapacityChannel(quorvel::engine::PluginRegistrar& registrar) {
  RegisterCapacityChannel(registrar, CapacitySource(), RealProcessApi());
}

}  // namespace quorvel_capacity

void QuorvelCapacityPluginCApiRegisterWithRegistrar(QuorvelRegistrarRef registrar) {
  quorvel_capacity::RegisterCapacityChannel(
      quorvel::engine::PluginRegistrar::forHandle(registrar));
}
