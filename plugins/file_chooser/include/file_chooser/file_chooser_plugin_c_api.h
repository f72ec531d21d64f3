// The exported registration function of file_chooser_plugin.dll: the host calls
// it once per process with the registrar the engine gives for
// "FileChooserPlugin".
#pragma once

#include "quorvel/engine/engine_api.h"

#if defined(_WIN32) && defined(FILE_CHOOSER_PLUGIN_BUILDING)
#define FILE_CHOOSER_PLUGIN_API __declspec(dllexport)
#elif defined(_WIN32)
#define FILE_CHOOSER_PLUGIN_API __declspec(dllimport)
#else
#define FILE_CHOOSER_PLUGIN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

FILE_CHOOSER_PLUGIN_API void FileChooserPluginRegisterWithRegistrar(QuorvelRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
