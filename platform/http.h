// The HTTP client behind the server API: one blocking exchange per call, with
// the client's own failures reported as HttpFailure kinds. A transport may be
// used from a worker thread while another thread calls close().
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/errors.h"

namespace quorvel {

// The longest answer body a transport reads, far above any answer of the
// agent interface; a longer one is a protocol failure, read no further.
inline constexpr std::size_t kMaxAnswerBytes = 4 * 1024 * 1024;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string url;  // absolute https:// address
  HttpHeaders headers;  // sent in this order
  std::optional<std::string> body;
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;  // as received; names keep their case
  std::string body;     // raw bytes

  // The first header of that name (compared without regard to ASCII case).
  std::optional<std::string> header(std::string_view name) const;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // One attempt, redirects not followed. Throws HttpFailure for the client's
  // own failures (Socket, Protocol, Tls, Timeout, Closed; a body longer than
  // kMaxAnswerBytes is Protocol); anything else the platform raises passes
  // through.
  virtual HttpResponse send(const HttpRequest& request) = 0;
  // Aborts what is still open and refuses later requests (Closed). Safe to
  // call from any thread, more than once.
  virtual void close() = 0;
};

// The platform's client with default settings: WinHTTP on Windows, certificates
// checked by the system's rules. Elsewhere every request fails with Closed.
std::shared_ptr<HttpTransport> newHttpTransport();

}  // namespace quorvel
