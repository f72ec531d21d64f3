// The engine's main-thread task queue.
//
// Owned by the engine core; created on the main thread. post() from any
// thread; pump() and runPending() on the main thread only. On Windows a
// message-only window on the main thread is woken with a posted message, so
// the host's own message loop runs the tasks; natively pump() is the loop.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quorvel::engine::core {

class TaskRunner {
 public:
  TaskRunner();
  ~TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // False once closed: the task is not kept.
  bool post(std::function<void()> task);
  // Runs what is queued, waiting up to timeoutMs for something to arrive.
  std::size_t pump(std::uint32_t timeoutMs);
  // Runs what is queued now, including tasks those tasks post.
  std::size_t runPending();
  // Refuses further posts; queued tasks stay for runPending(). Main thread.
  void close();

 private:
  struct Platform;
  void wake();
  void platformClose();
  std::size_t platformPump(std::uint32_t timeoutMs);

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> queue_;
  bool closed_ = false;
  bool signalled_ = false;  // a wake-up is on its way
  std::unique_ptr<Platform> platform_;
};

}  // namespace quorvel::engine::core
