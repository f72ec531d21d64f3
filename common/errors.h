// Failure kinds of the whole system. They are distinct types because callers
// catch them selectively; only ApiException carries a sentence for the user.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/json.h"

namespace quorvel {

// Base of every failure this system raises itself.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure meant for the user: a Polish sentence of the system, or a server's
// "detail" text exactly as received.
class ApiException : public Failure {
 public:
  explicit ApiException(std::string message)
      : Failure(message), userMessage(std::move(message)) {}
  std::string userMessage;
};

// The local event queue is at its limit.
class EventQueueFull : public Failure {
 public:
  EventQueueFull() : Failure("event queue full") {}
};

// A stored or received value has the wrong JSON type.
class TypeFailure : public Failure {
 public:
  using Failure::Failure;
};

// A text is not well-formed (JSON, UTF-8, base64, DER, time stamps).
class FormatFailure : public Failure {
 public:
  using Failure::Failure;
};

// A file-system operation failed; `code` is errno or the Win32 error.
class FileSystemFailure : public Failure {
 public:
  FileSystemFailure(const std::string& what, std::string path, std::int64_t code)
      : Failure(what + ": " + path), path(std::move(path)), code(code) {}
  std::string path;
  std::int64_t code;
};

// A channel call answered with an error reply.
class ChannelError : public Failure {
 public:
  ChannelError(std::string code, std::string message, Json details = nullptr)
      : Failure(code + ": " + message),
        code(std::move(code)),
        message(std::move(message)),
        details(std::move(details)) {}
  std::string code;
  std::string message;
  Json details;
};

// A channel call found no handler (the plug-in is missing).
class MissingPlugin : public Failure {
 public:
  explicit MissingPlugin(const std::string& channel)
      : Failure("no handler for " + channel), channel(channel) {}
  std::string channel;
};

// A process could not be started.
class ProcessStartFailure : public Failure {
 public:
  ProcessStartFailure(const std::string& program, std::int64_t code)
      : Failure("cannot start " + program), program(program), code(code) {}
  std::string program;
  std::int64_t code;
};

// The HTTP client's own failures, mapped to user sentences by the API client.
class HttpFailure : public Failure {
 public:
  enum class Kind { Socket, Protocol, Tls, Timeout, Closed };
  HttpFailure(Kind kind, const std::string& what, std::int64_t code = 0)
      : Failure(what), kind(kind), code(code) {}
  Kind kind;
  std::int64_t code;
};

}  // namespace quorvel
