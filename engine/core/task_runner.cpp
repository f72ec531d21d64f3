#include "task_runner.h"

namespace quorvel::engine::core {

bool TaskRunner::post(std::function<void()> task) {
  bool needWake = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(task));
    needWake = !signalled_;
    signalled_ = true;
  }
  arrived_.notify_one();
  if (needWake) wake();
  return true;
}

std::size_t TaskRunner::runPending() {
  std::size_t ran = 0;
  for (;;) {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      signalled_ = false;
      if (queue_.empty()) return ran;
      batch.swap(queue_);
    }
    for (auto& task : batch) {
      task();
      ++ran;
    }
  }
}

std::size_t TaskRunner::pump(std::uint32_t timeoutMs) { return platformPump(timeoutMs); }

void TaskRunner::close() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    closed_ = true;
  }
  platformClose();
}

}  // namespace quorvel::engine::core
