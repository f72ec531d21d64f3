#include "host/plugin_registration.h"

#include "camera_capture/camera_capture_plugin_c_api.h"
#include "capacity_plugin/quorvel_capacity_plugin_c_api.h"
#include "file_chooser/file_chooser_plugin_c_api.h"
#include "secure_storage/secure_storage_plugin_c_api.h"
#include "system_tray/system_tray_plugin_c_api.h"

namespace quorvel::host {

void RegisterAllPlugins(engine::Engine engine) {
  // Imported at load time: a missing library stops the process before it runs.
  CameraCapturePluginRegisterWithRegistrar(engine.registrar(kPluginRegistryNames[0]));
  FileChooserPluginRegisterWithRegistrar(engine.registrar(kPluginRegistryNames[1]));
  SecureStoragePluginRegisterWithRegistrar(engine.registrar(kPluginRegistryNames[2]));
  QuorvelCapacityPluginCApiRegisterWithRegistrar(engine.registrar(kPluginRegistryNames[3]));
  SystemTrayPluginRegisterWithRegistrar(engine.registrar(kPluginRegistryNames[4]));
}

}  // namespace quorvel::host
