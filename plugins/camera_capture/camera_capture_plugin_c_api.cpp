// The host's camera-capture plug-in: Media Foundation frames behind the
// channel "zz.quorvel/camera_capture".
#include "camera_capture/camera_capture_plugin_c_api.h"

#include "camera_capture/camera_capture_plugin.h"

void CameraCapturePluginRegisterWithRegistrar(QuorvelRegistrarRef registrar) {
  quorvel_camera::CameraCapturePlugin::registerWith(quorvel::engine::PluginRegistrar::forHandle(registrar),
                                                    quorvel_camera::mediaFoundationCamera);
}
