// The exported registration function of secure_storage_plugin.dll.
#pragma once

#include "quorvel/engine/engine_api.h"

#if defined(_WIN32) && defined(SECURE_STORAGE_PLUGIN_BUILDING)
#define SECURE_STORAGE_PLUGIN_API __declspec(dllexport)
#elif defined(_WIN32)
#define SECURE_STORAGE_PLUGIN_API __declspec(dllimport)
#else
#define SECURE_STORAGE_PLUGIN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

SECURE_STORAGE_PLUGIN_API void SecureStoragePluginRegisterWithRegistrar(
    QuorvelRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
