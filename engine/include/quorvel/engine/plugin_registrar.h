// Plug-ins and their registrars.
//
// The engine hands out one registrar handle per registry name
// (Engine::registrar). A plug-in library's exported registration function
// receives that handle and turns it into this module's PluginRegistrar with
// PluginRegistrar::forHandle: one object per handle per module, made at the
// first request. The registrar owns the plug-ins handed to it and destroys
// them, last added first, when the engine destroys the registrar at
// shutdown (after the channel handlers have been released).
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quorvel/engine/engine_api.h"
#include "quorvel/engine/messenger.h"

namespace quorvel::engine {

class Engine;

// Base of every plug-in object: the registrar owns it through this.
class Plugin {
 public:
  virtual ~Plugin() = default;
};

class PluginRegistrar {
 public:
  static PluginRegistrar& forHandle(QuorvelRegistrarRef handle);

  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;
  ~PluginRegistrar();

  QuorvelRegistrarRef handle() const { return handle_; }
  std::string name() const;
  Messenger messenger() const;
  Engine engine() const;

  void addPlugin(std::unique_ptr<Plugin> plugin);

 private:
  explicit PluginRegistrar(QuorvelRegistrarRef handle);
  static void onEngineDestroy(void* self);

  QuorvelRegistrarRef handle_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace quorvel::engine
