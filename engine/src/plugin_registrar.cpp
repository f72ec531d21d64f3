/*
 * Keeps one PluginRegistrar per engine registrar handle and ties its life to the engine. forHandle
 * creates the object on first use and registers onEngineDestroy, which later takes it out of the
 * map and destroys it together with its plug-ins. The map is touched only under the lock.
 */
#include "quorvel/engine/plugin_registrar.h"

#include <map>
#include <memory>
#include <mutex>

#include "quorvel/engine/engine.h"

namespace quorvel::engine {

namespace {
// This module's registrar objects. Never destroyed: the engine removes each
// entry at its shutdown, and nothing here may run at process exit.
std::map<QuorvelRegistrarRef, std::unique_ptr<PluginRegistrar>>& registrars() {
  static auto* map = new std::map<QuorvelRegistrarRef, std::unique_ptr<PluginRegistrar>>();
  return *map;
}
std::mutex& registrarsLock() {
  static auto* lock = new std::mutex();
  return *lock;
}
}  // namespace

PluginRegistrar& PluginRegistrar::forHandle(QuorvelRegistrarRef handle) {
  // Held over both lookup and insertion, so two threads asking for a new handle get the same
  // object.
  std::lock_guard<std::mutex> guard(registrarsLock());
  auto& map = registrars();
  auto it = map.find(handle);
  if (it != map.end()) return *it->second;
  std::unique_ptr<PluginRegistrar> registrar(new PluginRegistrar(handle));
  PluginRegistrar& ref = *registrar;
  map.emplace(handle, std::move(registrar));
  // The raw pointer stays valid because the map owns the object until this callback removes it.
  QuorvelRegistrarAddDestroyCallback(handle, &PluginRegistrar::onEngineDestroy, &ref);
  return ref;
}

void PluginRegistrar::onEngineDestroy(void* self) {
  // Declared outside the locked block so that the object survives the unlock.
  std::unique_ptr<PluginRegistrar> doomed;
  {
    std::lock_guard<std::mutex> guard(registrarsLock());
    auto& map = registrars();
    auto it = map.find(static_cast<PluginRegistrar*>(self)->handle_);
    if (it == map.end()) return;
    doomed = std::move(it->second);
    map.erase(it);
  }
  // Plug-ins are destroyed outside the lock: their destructors may look up
  // registrars themselves.
  doomed.reset();
}

PluginRegistrar::PluginRegistrar(QuorvelRegistrarRef handle) : handle_(handle) {}

// Destroys plug-ins last added first, an order the vector's own destructor does not promise.
PluginRegistrar::~PluginRegistrar() {
  while (!plugins_.empty()) plugins_.pop_back();
}

std::string PluginRegistrar::name() const {
  const char* name = QuorvelRegistrarGetName(handle_);
  return name ? name : "";
}

Messenger PluginRegistrar::messenger() const {
  return Messenger(QuorvelRegistrarGetMessenger(handle_));
}

Engine PluginRegistrar::engine() const { return Engine(QuorvelRegistrarGetEngine(handle_)); }

void PluginRegistrar::addPlugin(std::unique_ptr<Plugin> plugin) {
  // A null plug-in is ignored.
  if (plugin) plugins_.push_back(std::move(plugin));
}

}  // namespace quorvel::engine
