// The application library's side of the engine.
//
// An application library (app.so) defines its entry point with
//
//   void runApp(quorvel::engine::Engine engine, std::vector<std::string> args);
//   QUORVEL_APPLICATION_ENTRY(runApp)
//
// which exports the C entry point the engine looks for
// (QUORVEL_DEFAULT_ENTRY_POINT). It runs on the application thread with the
// entry arguments; applicationEngine() then gives the engine to code that
// has no other way to reach it (the process-wide channel clients).
#pragma once

#include <string>
#include <vector>

#include "quorvel/engine/engine.h"

#ifdef _WIN32
#define QUORVEL_APPLICATION_EXPORT __declspec(dllexport)
#else
#define QUORVEL_APPLICATION_EXPORT __attribute__((visibility("default")))
#endif

namespace quorvel::engine {

// The engine that started this module's entry point; empty before.
Engine applicationEngine();
// Set by the entry point; tests that drive application code directly set it.
void setApplicationEngine(Engine engine);

using ApplicationMain = void (*)(Engine engine, std::vector<std::string> arguments);
void runApplicationEntry(QuorvelEngineRef engine, const char* const* arguments, std::size_t count,
                         ApplicationMain main);

}  // namespace quorvel::engine

#define QUORVEL_APPLICATION_ENTRY(mainFunction)                                            \
  extern "C" QUORVEL_APPLICATION_EXPORT void quorvel_main(                                 \
      QuorvelEngineRef engine, const char* const* arguments, std::size_t count) {          \
    ::quorvel::engine::runApplicationEntry(engine, arguments, count, &(mainFunction));     \
  }
