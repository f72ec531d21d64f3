// The exported registration function of system_tray_plugin.dll: the host calls
// it once per process with the registrar the engine gives for
// "SystemTrayPlugin".
#pragma once

#include "quorvel/engine/engine_api.h"

#if defined(_WIN32) && defined(SYSTEM_TRAY_PLUGIN_BUILDING)
#define SYSTEM_TRAY_PLUGIN_API __declspec(dllexport)
#elif defined(_WIN32)
#define SYSTEM_TRAY_PLUGIN_API __declspec(dllimport)
#else
#define SYSTEM_TRAY_PLUGIN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

SYSTEM_TRAY_PLUGIN_API void SystemTrayPluginRegisterWithRegistrar(QuorvelRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
