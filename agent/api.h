// The agent's client of the monitoring server: origin checks, registration
// codes, one JSON request per call with a 25-second limit, and enrolment.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "common/json.h"
#include "platform/http.h"

namespace quorvel {

// An HTTPS server origin: scheme "https", a lower-case host, and a port only
// when it is not 443.
struct ServerUri {
  std::string scheme;
  std::string host;
  std::optional<int> port;
  // "https://host" or "https://host:port".
  std::string text() const;
  bool operator==(const ServerUri&) const = default;
};

// Accepts only an HTTPS origin (a trailing "/" allowed) and returns it without
// a path; throws ApiException otherwise.
ServerUri serverUri(std::string_view address);

// The canonical registration code ("QV" and 12 or 20 symbols); throws ApiException.
std::string normalizeCode(std::string_view code);

// The agent token travels in a request header, so it may hold only visible
// ASCII (U+0021 to U+007E): no white space, no line breaks, nothing else.
bool isHeaderSafeToken(std::string_view token);

inline constexpr std::chrono::milliseconds kRequestTimeLimit{25000};

struct RequestOptions {
  std::optional<Json> body = std::nullopt;
  std::optional<std::string> token = std::nullopt;
};

// A client for one operation against one server. Requests are made one after
// the other from one thread; each exchange runs on a worker so that the time
// limit holds even when the transport does not give up by itself.
class QuorvelApi {
 public:
  explicit QuorvelApi(ServerUri baseUri, std::shared_ptr<HttpTransport> client = nullptr,
                      std::chrono::milliseconds timeLimit = kRequestTimeLimit);
  ~QuorvelApi();
  QuorvelApi(const QuorvelApi&) = delete;
  QuorvelApi& operator=(const QuorvelApi&) = delete;

  // The decoded JSON answer, or none when the body is empty or not JSON. A
  // token that is not header-safe throws FormatFailure before anything is sent.
  std::optional<Json> request(std::string_view method, std::string_view path,
                              RequestOptions options = {});
  // Enrols with a registration code; the answer object with "serverUrl" and a
  // header-safe "token".
  Json registerDevice(std::string_view code);
  // Closes the client, aborting an exchange abandoned at the time limit.
  void close();

  const ServerUri& baseUri() const { return baseUri_; }

 private:
  struct Pending;
  ServerUri baseUri_;
  std::shared_ptr<HttpTransport> client_;
  std::chrono::milliseconds timeLimit_;
  std::shared_ptr<Pending> abandoned_;
  bool closed_ = false;
};

// Decodes an answer body by its Content-Type (charset, or UTF-8 for JSON
// without one, else ISO-8859-1) and parses it as JSON; none when any step fails.
std::optional<Json> decodeAnswer(const std::optional<std::string>& contentType,
                                 std::string_view body);

}  // namespace quorvel
