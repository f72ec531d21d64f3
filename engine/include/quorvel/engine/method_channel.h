// A named channel of method calls over a Messenger, in the standard method
// codec.
//
// The channel object is a light front: the handler it sets belongs to the
// messenger and keeps answering after the MethodChannel is destroyed (until
// replaced, removed, or the engine shuts down). Handlers run on the main
// thread. Calls can be made from any thread: invokeMethod answers through a
// callback (the only form allowed on the main thread), invokeMethodAndWait
// blocks a non-main thread until its own reply arrives.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "quorvel/engine/messenger.h"
#include "quorvel/engine/method_result.h"
#include "quorvel/engine/standard_method_codec.h"

namespace quorvel::engine {

class MethodChannel {
 public:
  using Handler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;
  using ReplyCallback = std::function<void(MethodReply reply)>;

  MethodChannel(Messenger messenger, std::string name,
                const StandardMethodCodec* codec = &StandardMethodCodec::instance());

  const std::string& name() const { return name_; }
  Messenger messenger() const { return messenger_; }

  // An empty handler removes it. A message that does not decode as a method
  // call is answered with the error "malformed_call".
  void setMethodCallHandler(Handler handler) const;

  // onReply runs once (see Messenger::send for the thread). A reply that
  // does not decode reaches it as the error "malformed_reply".
  void invokeMethod(const std::string& method, CodecValue arguments = {},
                    ReplyCallback onReply = nullptr) const;
  // Blocks until the reply; std::logic_error on the main thread; a reply
  // that does not decode throws quorvel::FormatFailure.
  MethodReply invokeMethodAndWait(const std::string& method, CodecValue arguments = {}) const;

 private:
  Messenger messenger_;
  std::string name_;
  const StandardMethodCodec* codec_;
};

}  // namespace quorvel::engine
