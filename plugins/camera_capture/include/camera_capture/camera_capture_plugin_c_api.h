// The exported registration function of camera_capture_plugin.dll: the host calls
// it once per process with the registrar the engine gives for
// "CameraCapturePlugin".
#pragma once

#include "quorvel/engine/engine_api.h"

#if defined(_WIN32) && defined(CAMERA_CAPTURE_PLUGIN_BUILDING)
#define CAMERA_CAPTURE_PLUGIN_API __declspec(dllexport)
#elif defined(_WIN32)
#define CAMERA_CAPTURE_PLUGIN_API __declspec(dllimport)
#else
#define CAMERA_CAPTURE_PLUGIN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

CAMERA_CAPTURE_PLUGIN_API void CameraCapturePluginRegisterWithRegistrar(QuorvelRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
