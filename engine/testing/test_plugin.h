// A plug-in library for the engine's own tests: it answers the channel
// "quorvel_test/plugin" and counts its live plug-in objects.
#pragma once

#include "quorvel/engine/engine_api.h"

#if defined(_WIN32) && defined(ENGINE_TEST_PLUGIN_BUILDING)
#define ENGINE_TEST_PLUGIN_API __declspec(dllexport)
#elif defined(_WIN32)
#define ENGINE_TEST_PLUGIN_API __declspec(dllimport)
#else
#define ENGINE_TEST_PLUGIN_API
#endif

extern "C" {
ENGINE_TEST_PLUGIN_API void EngineTestPluginRegisterWithRegistrar(QuorvelRegistrarRef registrar);
ENGINE_TEST_PLUGIN_API int EngineTestPluginLiveCount();
}
