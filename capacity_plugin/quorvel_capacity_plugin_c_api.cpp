#include "capacity_plugin/quorvel_capacity_plugin_c_api.h"

#include "capacity_plugin/capacity_system_win32.h"
#include "capacity_plugin/process_api_win32.h"
#include "capacity_plugin/quorvel_capacity_plugin.h"

namespace quorvel_capacity {

void RegisterCapacityChannel(quorvel::engine::PluginRegistrar& registrar) {
  RegisterCapacityChannel(registrar, RealCapacitySystem(), RealProcessApi());
}

}  // namespace quorvel_capacity

void QuorvelCapacityPluginCApiRegisterWithRegistrar(QuorvelRegistrarRef registrar) {
  quorvel_capacity::RegisterCapacityChannel(
      quorvel::engine::PluginRegistrar::forHandle(registrar));
}
