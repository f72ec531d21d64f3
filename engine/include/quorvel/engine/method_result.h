// The answer to one method call, handed to a channel handler.
//
// A handler receives std::unique_ptr<MethodResult> and answers exactly once,
// now or later, from any thread: success (with a value, possibly null),
// error (code, message, details) or not implemented. A result destroyed
// without an answer answers "not implemented". A second answer is ignored
// (and asserts in debug builds).
//
// Tests of a handler can make one with a sink that receives the reply.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "quorvel/engine/standard_method_codec.h"

namespace quorvel::engine {

class MethodResult {
 public:
  using Sink = std::function<void(MethodReply reply)>;

  explicit MethodResult(Sink sink) : sink_(std::move(sink)) {}
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;
  ~MethodResult();

  void success(CodecValue value = {});
  void error(std::string code, std::string message = {}, CodecValue details = {});
  void notImplemented();

  bool answered() const { return answered_.load(); }

 private:
  void answer(MethodReply reply);

  Sink sink_;
  std::atomic<bool> answered_{false};
};

}  // namespace quorvel::engine
