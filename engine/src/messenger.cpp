#include "quorvel/engine/messenger.h"

#include <condition_variable>
#include <memory>
#include <mutex>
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

namespace {

// What one calling thread waits on, kept for the thread's life and reused by
// every call it makes: a fresh promise per call brings its own mutex and
// condition, which under Wine are kernel objects created and closed each time.
struct ReplyWaiter {
  std::mutex mutex;
  std::condition_variable arrived;
  bool ready = false;
  Bytes reply;
};

}  // namespace

Bytes Messenger::sendAndWait(const std::string& channel, ByteView message) const {
  if (isMainThread()) {
    throw std::logic_error("a blocking channel call on the main thread would wait for itself");
  }
  // Shared with the reply callback, which may still be notifying when this
  // call has returned.
  thread_local const auto waiter = std::make_shared<ReplyWaiter>();
  {
    std::lock_guard lock(waiter->mutex);
    waiter->ready = false;
  }
  send(channel, message, [w = waiter](ByteView reply) {
    {
      std::lock_guard lock(w->mutex);
      w->reply.assign(reply.begin(), reply.end());
      w->ready = true;
    }
    w->arrived.notify_one();
  });
  std::unique_lock lock(waiter->mutex);
  waiter->arrived.wait(lock, [&] { return waiter->ready; });
  return std::move(waiter->reply);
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
