#include "quorvel/engine/messenger.h"

#include <future>
#include <memory>
#include <stdexcept>

#include "quorvel/engine/engine.h"

namespace quorvel::engine {

MessageResponse& MessageResponse::operator=(MessageResponse&& other) noexcept {
  if (this != &other) {
    if (response_) send({});
    messenger_ = other.messenger_;
    response_ = other.response_;
    other.response_ = nullptr;
  }
  return *this;
}

MessageResponse::~MessageResponse() {
  if (response_) send({});
}

void MessageResponse::send(ByteView reply) {
  if (!response_) return;
  QuorvelResponseRef response = response_;
  response_ = nullptr;
  QuorvelMessengerSendResponse(messenger_, response, reply.data(), reply.size());
}

namespace {

void deliverReply(const std::uint8_t* data, std::size_t size, void* userData) {
  std::unique_ptr<Messenger::ReplyCallback> callback(
      static_cast<Messenger::ReplyCallback*>(userData));
  if (*callback) (*callback)(ByteView(data, size));
}

void dispatchMessage(const char*, const std::uint8_t* data, std::size_t size,
                     QuorvelResponseRef response, void* userData) {
  auto* entry = static_cast<std::pair<QuorvelMessengerRef, Messenger::Handler>*>(userData);
  // Nothing may unwind into the engine; a handler that throws has dropped
  // its response, which answers "not implemented".
  try {
    entry->second(ByteView(data, size), MessageResponse(entry->first, response));
  } catch (...) {
  }
}

void releaseHandler(void* userData) {
  delete static_cast<std::pair<QuorvelMessengerRef, Messenger::Handler>*>(userData);
}

}  // namespace

void Messenger::send(const std::string& channel, ByteView message, ReplyCallback onReply) const {
  auto* callback = new ReplyCallback(std::move(onReply));
  QuorvelMessengerSend(handle_, channel.c_str(), message.data(), message.size(), &deliverReply,
                       callback);
}

Bytes Messenger::sendAndWait(const std::string& channel, ByteView message) const {
  if (isMainThread()) {
    throw std::logic_error("a blocking channel call on the main thread would wait for itself");
  }
  auto promise = std::make_shared<std::promise<Bytes>>();
  std::future<Bytes> future = promise->get_future();
  send(channel, message, [promise](ByteView reply) {
    promise->set_value(Bytes(reply.begin(), reply.end()));
  });
  return future.get();
}

void Messenger::setHandler(const std::string& channel, Handler handler) const {
  if (!handler) {
    QuorvelMessengerSetHandler(handle_, channel.c_str(), nullptr, nullptr, nullptr);
    return;
  }
  auto* entry = new std::pair<QuorvelMessengerRef, Handler>(handle_, std::move(handler));
  QuorvelMessengerSetHandler(handle_, channel.c_str(), &dispatchMessage, entry, &releaseHandler);
}

bool Messenger::isMainThread() const {
  return QuorvelEngineIsMainThread(QuorvelMessengerGetEngine(handle_)) != 0;
}

Engine Messenger::engine() const { return Engine(QuorvelMessengerGetEngine(handle_)); }

}  // namespace quorvel::engine
