// The library's one export: the host calls it once per process with the
// registrar the engine gives for "QuorvelCapacityPluginCApi".
#pragma once

#include "quorvel/engine/engine_api.h"

#if defined(QUORVEL_CAPACITY_PLUGIN_BUILDING)
#define QUORVEL_CAPACITY_PLUGIN_EXPORT __declspec(dllexport)
#else
#define QUORVEL_CAPACITY_PLUGIN_EXPORT __declspec(dllimport)
#endif

extern "C" QUORVEL_CAPACITY_PLUGIN_EXPORT void QuorvelCapacityPluginCApiRegisterWithRegistrar(
    QuorvelRegistrarRef registrar);
