#include "system_tray/system_tray_plugin_c_api.h"

#include "quorvel/engine/plugin_registrar.h"
#include "system_tray/system_tray_plugin.h"

void SystemTrayPluginRegisterWithRegistrar(QuorvelRegistrarRef registrar) {
  quorvel_system_tray::SystemTrayPlugin::registerWith(
      quorvel::engine::PluginRegistrar::forHandle(registrar));
}
