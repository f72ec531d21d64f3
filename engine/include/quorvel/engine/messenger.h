// Byte-level named channels between the application and native code.
//
// A Messenger is a cheap, copyable handle on the engine's messenger. One
// handler per channel name; a handler stays registered until it is replaced
// or removed, or the engine shuts down, whatever happens to the object that
// set it. Handlers always run on the engine's main thread. A message to a
// channel without a handler is answered with an empty reply ("not
// implemented" in the standard method codec).
#pragma once

#include <functional>
#include <string>

#include "quorvel/engine/engine_api.h"
#include "quorvel/engine/standard_method_codec.h"

namespace quorvel::engine {

class Engine;

// The right to answer one incoming message. Move-only; answers once; a
// response dropped unanswered answers with an empty reply. Any thread.
class MessageResponse {
 public:
  MessageResponse() = default;
  MessageResponse(QuorvelMessengerRef messenger, QuorvelResponseRef response)
      : messenger_(messenger), response_(response) {}
  MessageResponse(MessageResponse&& other) noexcept { *this = std::move(other); }
  MessageResponse& operator=(MessageResponse&& other) noexcept;
  MessageResponse(const MessageResponse&) = delete;
  MessageResponse& operator=(const MessageResponse&) = delete;
  ~MessageResponse();

  // Later calls are ignored.
  void send(ByteView reply);
  bool pending() const { return response_ != nullptr; }

 private:
  QuorvelMessengerRef messenger_ = nullptr;
  QuorvelResponseRef response_ = nullptr;
};

class Messenger {
 public:
  using ReplyCallback = std::function<void(ByteView reply)>;
  using Handler = std::function<void(ByteView message, MessageResponse response)>;

  Messenger() = default;
  explicit Messenger(QuorvelMessengerRef handle) : handle_(handle) {}
  QuorvelMessengerRef handle() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

  // Asynchronous: the handler runs later on the main thread; onReply runs
  // once, on the main thread when sent from there, otherwise on the thread
  // that answered.
  void send(const std::string& channel, ByteView message, ReplyCallback onReply = nullptr) const;
  // Blocks until the reply. Not on the main thread (it would wait for
  // itself): there it throws std::logic_error.
  Bytes sendAndWait(const std::string& channel, ByteView message) const;
  // An empty handler removes the channel's handler.
  void setHandler(const std::string& channel, Handler handler) const;

  bool isMainThread() const;
  Engine engine() const;

 private:
  QuorvelMessengerRef handle_ = nullptr;
};

}  // namespace quorvel::engine
