/*
 * Passes at most one reply to the sink, whichever thread answers first, and sends "not
 * implemented" if the result is destroyed unanswered.
 */
#include "quorvel/engine/method_result.h"

#include <cassert>

namespace quorvel::engine {

MethodResult::~MethodResult() {
  if (!answered_.exchange(true) && sink_) sink_(MethodReply::notImplemented());
}

void MethodResult::success(CodecValue value) { answer(MethodReply::success(std::move(value))); }

void MethodResult::error(std::string code, std::string message, CodecValue details) {
  answer(MethodReply::error(std::move(code), std::move(message), std::move(details)));
}

void MethodResult::notImplemented() { answer(MethodReply::notImplemented()); }

void MethodResult::answer(MethodReply reply) {
  // The atomic exchange lets exactly one of several racing callers see false and go on.
  if (answered_.exchange(true)) {
    assert(!"method result answered twice");
    return;
  }
  if (sink_) sink_(std::move(reply));
}

}  // namespace quorvel::engine
