// Shared helpers of the tests that run channels on a headless engine: the
// engine's own, the plug-ins' and their clients'.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "quorvel/engine/engine.h"
#include "quorvel/engine/method_channel.h"
#include "quorvel/engine/method_result.h"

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

// Runs `work` on a worker while this thread serves the main thread's tasks,
// as the product serves a worker's channel calls; false when the work did not
// end within the limit (the worker is joined either way).
inline bool onWorker(Engine engine, const std::function<void()>& work,
                     std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  const bool finished = pumpUntil(engine, [&] { return done.load(); }, limit);
  worker.join();
  return finished;
}

// The reply that `dispatch(call, result)` gives to one call of `method`,
// checking that it is answered exactly once.
template <class Dispatch>
MethodReply replyOf(Dispatch&& dispatch, const std::string& method, CodecValue arguments = {}) {
  int answers = 0;
  MethodReply reply = MethodReply::error("unanswered");
  dispatch(MethodCall{method, std::move(arguments)}, std::make_unique<MethodResult>([&](MethodReply r) {
             ++answers;
             reply = std::move(r);
           }));
  EXPECT_EQ(answers, 1) << method;
  return reply;
}

// The same through a plug-in's channel handler, `plugin.handle`.
template <class Plugin>
MethodReply replyTo(Plugin& plugin, const std::string& method, CodecValue arguments = {}) {
  return replyOf([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    plugin.handle(call, std::move(result));
  }, method, std::move(arguments));
}

}  // namespace quorvel::engine::testing
