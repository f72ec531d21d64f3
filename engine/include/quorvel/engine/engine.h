// C++ handles on the engine: the running engine, the view controller that
// creates and starts it for a project, and process exit.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quorvel/engine/engine_api.h"
#include "quorvel/engine/messenger.h"

namespace quorvel::engine {

class PluginRegistrar;

// What the engine runs. Relative paths are taken from the executable's folder.
struct Project {
  std::string assetsPath;
  std::string icuDataPath;         // kept, unused
  std::string applicationLibrary;  // empty: no application
  std::string entryPoint = QUORVEL_DEFAULT_ENTRY_POINT;
  std::vector<std::string> entryArguments;
};

// Non-owning, copyable handle on a running engine.
class Engine {
 public:
  Engine() = default;
  explicit Engine(QuorvelEngineRef handle) : handle_(handle) {}
  QuorvelEngineRef handle() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

  Messenger messenger() const;
  // The registrar for a registry name, as the C handle that plug-in
  // registration functions take. Main thread.
  QuorvelRegistrarRef registrar(const std::string& name) const;
  // This module's registrar object for that name. Main thread.
  PluginRegistrar& pluginRegistrar(const std::string& name) const;

  // Runs `task` on the main thread later; false (task dropped) after
  // shutdown. Any thread.
  bool postTask(std::function<void()> task) const;
  bool isMainThread() const;
  // See QuorvelEnginePumpTasks. Main thread.
  std::size_t pumpTasks(unsigned timeoutMs) const;

 private:
  QuorvelEngineRef handle_ = nullptr;
};

// Owns an engine started for a project: creation loads the application
// library and runs its entry point on the application thread; destruction
// shuts the engine down (handlers, then registrars and their plug-ins).
// Main thread.
class ViewController {
 public:
  // Null when the engine cannot start (library or entry point missing).
  static std::unique_ptr<ViewController> create(int width, int height, const Project& project);
  ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  Engine engine() const;
  QuorvelViewControllerRef handle() const { return handle_; }

 private:
  explicit ViewController(QuorvelViewControllerRef handle) : handle_(handle) {}
  QuorvelViewControllerRef handle_;
};

// A headless engine (no view, no application) owned by the caller; the
// calling thread becomes its main thread. For tests and tools.
class HeadlessEngine {
 public:
  explicit HeadlessEngine(const Project& project = {});
  ~HeadlessEngine();
  HeadlessEngine(const HeadlessEngine&) = delete;
  HeadlessEngine& operator=(const HeadlessEngine&) = delete;

  Engine engine() const { return Engine(handle_); }
  // Starts the project's application (QuorvelEngineRunApplication).
  bool runApplication();

 private:
  QuorvelEngineRef handle_;
};

// Ends the process with `code` at once, from any thread.
[[noreturn]] void exitProcess(int code);

// The fields of a project as the C interface takes them; the pointers
// borrow from `project` and `storage`.
QuorvelProjectDesc describeProject(const Project& project, std::vector<const char*>& storage);

}  // namespace quorvel::engine
