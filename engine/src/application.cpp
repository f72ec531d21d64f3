/*
 * Keeps the application's engine in one atomic handle, stored before the application's main
 * function is called, so that code running inside it can already get the engine.
 */
#include "quorvel/engine/application.h"

#include <atomic>

namespace quorvel::engine {

namespace {
std::atomic<QuorvelEngineRef> currentEngine{nullptr};
}

Engine applicationEngine() { return Engine(currentEngine.load()); }

void setApplicationEngine(Engine engine) { currentEngine.store(engine.handle()); }

void runApplicationEntry(QuorvelEngineRef engine, const char* const* arguments, std::size_t count,
                         ApplicationMain main) {
  std::vector<std::string> args;
  args.reserve(count);
  // A null entry becomes an empty string, so argument positions stay unchanged.
  for (std::size_t i = 0; i < count; ++i) args.emplace_back(arguments[i] ? arguments[i] : "");
  setApplicationEngine(Engine(engine));
  main(Engine(engine), std::move(args));
}

}  // namespace quorvel::engine
