// Shared helpers of the engine's tests.
#pragma once

#include <chrono>
#include <functional>

#include "quorvel/engine/engine.h"

namespace quorvel::engine::testing {

// Runs the main thread's tasks until `done` or the time limit; false on time-out.
inline bool pumpUntil(Engine engine, const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    engine.pumpTasks(20);
  }
  return true;
}

}  // namespace quorvel::engine::testing
