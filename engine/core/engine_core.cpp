// The engine behind the C interface: messenger, registrars, the main-thread
// task runner and the application thread.
//
// The core is shared: the owner (QuorvelEngineDestroy), the application
// thread and every call in flight hold it, so handles stay valid until the
// last of them lets go. Shutdown happens once, on the main thread, when the
// owner destroys the engine.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quorvel/engine/engine_api.h"
#include "system.h"
#include "task_runner.h"

using quorvel::engine::core::TaskRunner;

struct QuorvelMessenger_ {
  QuorvelEngine_* engine;
};

struct QuorvelRegistrar_ {
  QuorvelEngine_* engine;
  std::string name;
  std::vector<std::pair<QuorvelReleaseFn, void*>> destroyCallbacks;
};

namespace {

// One channel handler; its user data is released when the last dispatch
// using it ends after it was replaced or removed.
struct HandlerEntry {
  HandlerEntry(QuorvelMessageHandlerFn fn, void* userData, QuorvelReleaseFn release)
      : fn(fn), userData(userData), release(release) {}
  HandlerEntry(const HandlerEntry&) = delete;
  HandlerEntry& operator=(const HandlerEntry&) = delete;
  QuorvelMessageHandlerFn fn;
  void* userData;
  QuorvelReleaseFn release;
  ~HandlerEntry() {
    if (release) release(userData);
  }
};

}  // namespace

struct QuorvelResponse_ {
  std::shared_ptr<QuorvelEngine_> engine;
  QuorvelReplyFn reply;
  void* userData;
  bool toMainThread;  // the call was made on the main thread
};

struct QuorvelEngine_ : std::enable_shared_from_this<QuorvelEngine_> {
  std::thread::id mainThread = std::this_thread::get_id();
  TaskRunner tasks;
  QuorvelMessenger_ messenger{this};

  std::string assetsPath;
  std::string icuDataPath;
  std::string applicationLibrary;
  std::string entryPoint;
  std::vector<std::string> entryArguments;
  bool applicationStarted = false;

  std::mutex handlersLock;
  std::map<std::string, std::shared_ptr<HandlerEntry>> handlers;
  std::atomic<bool> shutDown{false};

  // Main thread only.
  std::vector<std::unique_ptr<QuorvelRegistrar_>> registrars;

  bool onMainThread() const { return std::this_thread::get_id() == mainThread; }

  void deliver(QuorvelReplyFn reply, void* userData, std::vector<std::uint8_t> bytes,
               bool toMainThread) {
    if (!reply) return;
    if (toMainThread && !onMainThread()) {
      auto task = [reply, userData, bytes = std::move(bytes)] {
        reply(bytes.data(), bytes.size(), userData);
      };
      // After shutdown the main thread runs no more tasks: answer here.
      if (!tasks.post(task)) task();
      return;
    }
    reply(bytes.data(), bytes.size(), userData);
  }

  void dispatch(const std::string& channel, const std::vector<std::uint8_t>& data,
                QuorvelReplyFn reply, void* userData, bool toMainThread) {
    std::shared_ptr<HandlerEntry> handler;
    {
      std::lock_guard<std::mutex> guard(handlersLock);
      auto it = handlers.find(channel);
      if (it != handlers.end()) handler = it->second;
    }
    if (!handler) {
      deliver(reply, userData, {}, toMainThread);
      return;
    }
    auto* response = new QuorvelResponse_{shared_from_this(), reply, userData, toMainThread};
    handler->fn(channel.c_str(), data.data(), data.size(), response, handler->userData);
  }

  void shutdown() {
    if (shutDown.exchange(true)) return;
    // Channels first: nothing reaches a plug-in once its registrar goes.
    std::map<std::string, std::shared_ptr<HandlerEntry>> dropped;
    {
      std::lock_guard<std::mutex> guard(handlersLock);
      dropped.swap(handlers);
    }
    dropped.clear();
    // Calls still queued now find no handler and are answered "not
    // implemented"; late tasks and replies run here rather than never.
    tasks.close();
    tasks.runPending();
    while (!registrars.empty()) {
      std::unique_ptr<QuorvelRegistrar_> registrar = std::move(registrars.back());
      registrars.pop_back();
      auto& callbacks = registrar->destroyCallbacks;
      for (auto it = callbacks.rbegin(); it != callbacks.rend(); ++it) it->first(it->second);
    }
    // Whatever the plug-ins' destructors queued.
    tasks.runPending();
  }
};

struct QuorvelViewController_ {
  std::shared_ptr<QuorvelEngine_> engine;
  int width;
  int height;
};

namespace {

// The owners' references, so that QuorvelEngineDestroy can let go.
std::mutex& ownersLock() {
  static auto* lock = new std::mutex();
  return *lock;
}
std::map<QuorvelEngine_*, std::shared_ptr<QuorvelEngine_>>& owners() {
  static auto* map = new std::map<QuorvelEngine_*, std::shared_ptr<QuorvelEngine_>>();
  return *map;
}

std::string text(const char* s) { return s ? s : ""; }

std::shared_ptr<QuorvelEngine_> createEngine(const QuorvelProjectDesc* project) {
  auto engine = std::make_shared<QuorvelEngine_>();
  if (project && project->struct_size >= sizeof(QuorvelProjectDesc)) {
    engine->assetsPath = text(project->assets_path);
    engine->icuDataPath = text(project->icu_data_path);
    engine->applicationLibrary = text(project->application_library);
    engine->entryPoint = text(project->entry_point);
    for (size_t i = 0; i < project->entry_argument_count; ++i) {
      engine->entryArguments.push_back(text(project->entry_arguments[i]));
    }
  }
  if (engine->entryPoint.empty()) engine->entryPoint = QUORVEL_DEFAULT_ENTRY_POINT;
  return engine;
}

}  // namespace

extern "C" {

QuorvelEngineRef QuorvelEngineCreate(const QuorvelProjectDesc* project) {
  auto engine = createEngine(project);
  QuorvelEngine_* raw = engine.get();
  std::lock_guard<std::mutex> guard(ownersLock());
  owners().emplace(raw, std::move(engine));
  return raw;
}

int QuorvelEngineRunApplication(QuorvelEngineRef engine) {
  if (!engine || engine->applicationStarted || engine->shutDown) return 0;
  if (engine->applicationLibrary.empty()) return 1;
  std::string error;
  const std::string path = quorvel::engine::core::resolveFromExecutable(engine->applicationLibrary);
  void* library = quorvel::engine::core::loadLibrary(path, error);
  if (!library) {
    std::fprintf(stderr, "quorvel engine: %s\n", error.c_str());
    return 0;
  }
  auto entry = reinterpret_cast<QuorvelEntryPointFn>(
      quorvel::engine::core::findSymbol(library, engine->entryPoint.c_str()));
  if (!entry) {
    std::fprintf(stderr, "quorvel engine: %s has no entry point %s\n", path.c_str(),
                 engine->entryPoint.c_str());
    return 0;
  }
  engine->applicationStarted = true;
  std::thread([self = engine->shared_from_this(), entry] {
    std::vector<const char*> argv;
    for (const std::string& arg : self->entryArguments) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    entry(self.get(), argv.data(), argv.size() - 1);
  }).detach();
  return 1;
}

void QuorvelEngineDestroy(QuorvelEngineRef engine) {
  if (!engine) return;
  std::shared_ptr<QuorvelEngine_> owner;
  {
    std::lock_guard<std::mutex> guard(ownersLock());
    auto it = owners().find(engine);
    if (it == owners().end()) return;
    owner = std::move(it->second);
    owners().erase(it);
  }
  owner->shutdown();
}

QuorvelMessengerRef QuorvelEngineGetMessenger(QuorvelEngineRef engine) {
  return engine ? &engine->messenger : nullptr;
}

QuorvelRegistrarRef QuorvelEngineGetRegistrar(QuorvelEngineRef engine, const char* name) {
  if (!engine || engine->shutDown) return nullptr;
  const std::string key = text(name);
  for (auto& registrar : engine->registrars) {
    if (registrar->name == key) return registrar.get();
  }
  engine->registrars.push_back(std::make_unique<QuorvelRegistrar_>(
      QuorvelRegistrar_{engine, key, {}}));
  return engine->registrars.back().get();
}

int QuorvelEnginePostTask(QuorvelEngineRef engine, QuorvelTaskFn task, void* user_data) {
  if (!engine || !task) return 0;
  return engine->tasks.post([task, user_data] { task(user_data); }) ? 1 : 0;
}

int QuorvelEngineIsMainThread(QuorvelEngineRef engine) {
  return engine && engine->onMainThread() ? 1 : 0;
}

size_t QuorvelEnginePumpTasks(QuorvelEngineRef engine, uint32_t timeout_ms) {
  if (!engine || !engine->onMainThread()) return 0;
  return engine->tasks.pump(timeout_ms);
}

QuorvelViewControllerRef QuorvelViewControllerCreate(int width, int height,
                                                     const QuorvelProjectDesc* project) {
  QuorvelEngineRef engine = QuorvelEngineCreate(project);
  if (!QuorvelEngineRunApplication(engine)) {
    QuorvelEngineDestroy(engine);
    return nullptr;
  }
  std::shared_ptr<QuorvelEngine_> shared = engine->shared_from_this();
  return new QuorvelViewController_{std::move(shared), width, height};
}

QuorvelEngineRef QuorvelViewControllerGetEngine(QuorvelViewControllerRef vc) {
  return vc ? vc->engine.get() : nullptr;
}

void QuorvelViewControllerDestroy(QuorvelViewControllerRef vc) {
  if (!vc) return;
  QuorvelEngineDestroy(vc->engine.get());
  delete vc;
}

void QuorvelMessengerSend(QuorvelMessengerRef messenger, const char* channel, const uint8_t* data,
                          size_t size, QuorvelReplyFn reply, void* user_data) {
  QuorvelEngine_* engine = messenger ? messenger->engine : nullptr;
  if (!engine || engine->shutDown) {
    if (reply) reply(nullptr, 0, user_data);
    return;
  }
  const bool toMainThread = engine->onMainThread();
  std::vector<std::uint8_t> bytes(data, data + (data ? size : 0));
  // Always a task, also on the main thread: a handler never runs inside
  // the caller's own stack, and calls are handled in order of arrival.
  const bool posted = engine->tasks.post(
      [self = engine->shared_from_this(), name = text(channel), bytes = std::move(bytes), reply,
       user_data, toMainThread] { self->dispatch(name, bytes, reply, user_data, toMainThread); });
  if (!posted && reply) reply(nullptr, 0, user_data);
}

void QuorvelMessengerSetHandler(QuorvelMessengerRef messenger, const char* channel,
                                QuorvelMessageHandlerFn handler, void* user_data,
                                QuorvelReleaseFn release) {
  QuorvelEngine_* engine = messenger ? messenger->engine : nullptr;
  std::shared_ptr<HandlerEntry> entry;
  if (handler) entry.reset(new HandlerEntry{handler, user_data, release});
  if (!engine) return;  // entry releases user_data
  std::shared_ptr<HandlerEntry> previous;
  {
    std::lock_guard<std::mutex> guard(engine->handlersLock);
    if (engine->shutDown) return;  // entry releases user_data
    auto& slot = engine->handlers[text(channel)];
    previous = std::move(slot);
    if (entry) {
      slot = std::move(entry);
    } else {
      engine->handlers.erase(text(channel));
    }
  }
  // previous (released outside the lock) may run module code.
}

void QuorvelMessengerSendResponse(QuorvelMessengerRef, QuorvelResponseRef response,
                                  const uint8_t* data, size_t size) {
  if (!response) return;
  std::unique_ptr<QuorvelResponse_> owned(response);
  std::vector<std::uint8_t> bytes(data, data + (data ? size : 0));
  owned->engine->deliver(owned->reply, owned->userData, std::move(bytes), owned->toMainThread);
}

QuorvelEngineRef QuorvelMessengerGetEngine(QuorvelMessengerRef messenger) {
  return messenger ? messenger->engine : nullptr;
}

QuorvelMessengerRef QuorvelRegistrarGetMessenger(QuorvelRegistrarRef registrar) {
  return registrar ? &registrar->engine->messenger : nullptr;
}

QuorvelEngineRef QuorvelRegistrarGetEngine(QuorvelRegistrarRef registrar) {
  return registrar ? registrar->engine : nullptr;
}

const char* QuorvelRegistrarGetName(QuorvelRegistrarRef registrar) {
  return registrar ? registrar->name.c_str() : nullptr;
}

void QuorvelRegistrarAddDestroyCallback(QuorvelRegistrarRef registrar, QuorvelReleaseFn callback,
                                        void* user_data) {
  if (registrar && callback) registrar->destroyCallbacks.emplace_back(callback, user_data);
}

void QuorvelExitProcess(int code) { quorvel::engine::core::exitProcessNow(code); }

}  // extern "C"
