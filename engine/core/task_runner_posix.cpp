#include <chrono>

#include "task_runner.h"

namespace quorvel::engine::core {

struct TaskRunner::Platform {};

TaskRunner::TaskRunner() = default;
TaskRunner::~TaskRunner() = default;

void TaskRunner::wake() {
  // The condition variable in post() is the whole wake-up.
}

void TaskRunner::platformClose() {}

std::size_t TaskRunner::platformPump(std::uint32_t timeoutMs) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !queue_.empty(); });
  }
  return runPending();
}

}  // namespace quorvel::engine::core
