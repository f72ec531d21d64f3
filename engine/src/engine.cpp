/*
 * Wraps the engine's C interface in C++ objects. Engine passes its handle to C calls and wraps
 * what comes back, while ViewController and HeadlessEngine create an engine-side object from a
 * Project and destroy it in their destructors. Both creation paths go through describeProject,
 * whose result borrows its strings. Tasks cross the C boundary as heap-allocated functions that
 * runTask takes over.
 */
#include "quorvel/engine/engine.h"

#include <cstdlib>

#include "quorvel/engine/plugin_registrar.h"

namespace quorvel::engine {

Messenger Engine::messenger() const { return Messenger(QuorvelEngineGetMessenger(handle_)); }

QuorvelRegistrarRef Engine::registrar(const std::string& name) const {
  return QuorvelEngineGetRegistrar(handle_, name.c_str());
}

// The name is resolved to a handle first, so repeated calls that yield the same handle return the
// same object, until the engine's destroy callback removes it.
PluginRegistrar& Engine::pluginRegistrar(const std::string& name) const {
  return PluginRegistrar::forHandle(registrar(name));
}

namespace {
void runTask(void* userData) {
  // Takes ownership before the call, so the task is freed whether it returns or throws.
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(userData));
  try {
    (*task)();
  } catch (...) {
    // A task must not unwind into the engine's loop.
  }
}
}  // namespace

// On success runTask owns the boxed function; on refusal it is deleted here. The caller's task has
// been moved in either way.
bool Engine::postTask(std::function<void()> task) const {
  auto* boxed = new std::function<void()>(std::move(task));
  if (QuorvelEnginePostTask(handle_, &runTask, boxed)) return true;
  delete boxed;
  return false;
}

bool Engine::isMainThread() const { return QuorvelEngineIsMainThread(handle_) != 0; }

std::size_t Engine::pumpTasks(unsigned timeoutMs) const {
  return QuorvelEnginePumpTasks(handle_, timeoutMs);
}

// The result points into project and storage, so both must outlive it and stay unchanged. For two
// entry arguments storage holds two pointers and the count is 2; with none the count is 0.
QuorvelProjectDesc describeProject(const Project& project, std::vector<const char*>& storage) {
  storage.clear();
  for (const std::string& arg : project.entryArguments) storage.push_back(arg.c_str());
  QuorvelProjectDesc desc{};
  desc.struct_size = sizeof(desc);
  desc.assets_path = project.assetsPath.c_str();
  desc.icu_data_path = project.icuDataPath.c_str();
  desc.application_library = project.applicationLibrary.c_str();
  // An empty entry point is passed as null rather than as an empty string.
  desc.entry_point = project.entryPoint.empty() ? nullptr : project.entryPoint.c_str();
  desc.entry_arguments = storage.data();
  desc.entry_argument_count = storage.size();
  return desc;
}

std::unique_ptr<ViewController> ViewController::create(int width, int height,
                                                       const Project& project) {
  std::vector<const char*> storage;
  const QuorvelProjectDesc desc = describeProject(project, storage);
  QuorvelViewControllerRef handle = QuorvelViewControllerCreate(width, height, &desc);
  // A failed creation gives the caller null, so no ViewController ever wraps a null handle from
  // here.
  if (!handle) return nullptr;
  return std::unique_ptr<ViewController>(new ViewController(handle));
}

ViewController::~ViewController() { QuorvelViewControllerDestroy(handle_); }

Engine ViewController::engine() const { return Engine(QuorvelViewControllerGetEngine(handle_)); }

HeadlessEngine::HeadlessEngine(const Project& project) {
  std::vector<const char*> storage;
  const QuorvelProjectDesc desc = describeProject(project, storage);
  handle_ = QuorvelEngineCreate(&desc);
}

HeadlessEngine::~HeadlessEngine() { QuorvelEngineDestroy(handle_); }

bool HeadlessEngine::runApplication() { return QuorvelEngineRunApplication(handle_) != 0; }

void exitProcess(int code) {
  QuorvelExitProcess(code);
  std::abort();  // not reached
}

}  // namespace quorvel::engine
