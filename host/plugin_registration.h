// Wires the host's five plug-ins into a running engine.
#pragma once

#include "quorvel/engine/engine.h"

namespace quorvel::host {

// The registry names, in registration order.
inline constexpr const char* kPluginRegistryNames[] = {
    "CameraCapturePlugin", "FileChooserPlugin", "SecureStoragePlugin",
    "QuorvelCapacityPluginCApi", "SystemTrayPlugin"};

// Registers camera capture, file chooser, secure storage, capacity and the
// system tray, in this order. Main thread, once per engine.
void RegisterAllPlugins(engine::Engine engine);

}  // namespace quorvel::host
