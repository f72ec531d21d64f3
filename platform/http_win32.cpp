// WinHTTP client in synchronous mode. Handles of the exchange in progress are
// kept so that close() on another thread can abort it; Wine does not always
// unblock a call that way, which is why the caller also keeps its own deadline.
#include <windows.h>
#include <winhttp.h>

#include <mutex>
#include <set>

#include "common/build_config.h"
#include "common/text.h"
#include "platform/http.h"

namespace quorvel {

namespace {

using Kind = HttpFailure::Kind;

// Sorts WinHTTP and Winsock codes into the kinds callers act on; a code not listed counts as
// Protocol.
Kind kindOf(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case WSAECONNREFUSED:
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
    case WSAHOST_NOT_FOUND:
      return Kind::Socket;
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
      return Kind::Timeout;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return Kind::Tls;
    // Codes a call can give when close() on another thread has taken its handle away.
    case ERROR_WINHTTP_OPERATION_CANCELLED:
    case ERROR_WINHTTP_INCORRECT_HANDLE_TYPE:
    case ERROR_WINHTTP_INCORRECT_HANDLE_STATE:
    case ERROR_INVALID_HANDLE:
      return Kind::Closed;
    default:
      return Kind::Protocol;
  }
}

// For Connect with code 12029 (ERROR_WINHTTP_CANNOT_CONNECT) this throws kind Socket with the text
// "WinHTTP Connect failed (12029)".
[[noreturn]] void failWith(const char* call, DWORD code) {
  throw HttpFailure(kindOf(code), std::string("WinHTTP ") + call + " failed (" +
                                      std::to_string(code) + ")",
                    code);
}

// Splits the CRLF-separated block into pairs: "HTTP/1.1 200 OK", "A: 1" and an empty line give the
// one pair A and 1. The order and repeated names are kept.
HttpHeaders parseRawHeaders(const std::string& raw) {
  HttpHeaders out;
  std::size_t pos = raw.find("\r\n");  // skip the status line
  while (pos != std::string::npos && pos + 2 <= raw.size()) {
    const std::size_t start = pos + 2;
    const std::size_t end = raw.find("\r\n", start);
    const std::string line = raw.substr(start, end == std::string::npos ? end : end - start);
    // Moved on before the line is judged, so that the continue below cannot stay on the same line.
    pos = end;
    // Splits at the first colon; later ones, as in a time or an address, stay in the value.
    const std::size_t colon = line.find(':');
    if (line.empty() || colon == std::string::npos) continue;
    out.emplace_back(trimWhitespace(line.substr(0, colon)), trimWhitespace(line.substr(colon + 1)));
  }
  return out;
}

// mutex_ guards session_, open_ and closed_. The blocking WinHTTP calls run without the lock, or
// close() could not get in to abort them. Whoever takes a handle out of open_ closes it, so each
// is closed once.
class WinHttpTransport : public HttpTransport {
 public:
  WinHttpTransport() {
    // A failure here leaves session_ null and is not thrown; it shows at the first send(), where
    // Exchange throws Closed.
    session_ = WinHttpOpen(toWide(kAgentVersion).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                           WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  }
  ~WinHttpTransport() override { close(); }

  HttpResponse send(const HttpRequest& request) override {
    const std::wstring url = toWide(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 asks for a pointer into url instead of a copy. The parts are not
    // zero-terminated, so the strings below are built with their lengths.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) failWith("CrackUrl", GetLastError());
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
    // Puts the query back behind the path: "/v1/x" and "?a=1" give "/v1/x?a=1".
    target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";

    // Its destructor runs on return and on exception alike, closing the request and connection
    // that close() has not taken.
    Exchange ex(*this);
    ex.connect = ex.track(WinHttpConnect(ex.session, host.c_str(), parts.nPort, 0), "Connect");
    ex.request = ex.track(
        WinHttpOpenRequest(ex.connect, toWide(request.method).c_str(), target.c_str(), nullptr,
                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                           parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0),
        "OpenRequest");

    // With redirects off, a 3xx answer reaches the caller as it is.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(ex.request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    DWORD disable = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(ex.request, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
    // The caller's deadline governs; these only make an abandoned exchange end
    // on its own a little later.
    WinHttpSetTimeouts(ex.request, 0, 30000, 30000, 30000);
    DWORD receive = 30000;
    WinHttpSetOption(ex.request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receive, sizeof receive);

    std::wstring headers;
    // Each header ends in CRLF, as WinHTTP expects of one joined block; the length of -1 below
    // tells it that the block is zero-terminated.
    for (const auto& [name, value] : request.headers) headers += toWide(name + ": " + value + "\r\n");
    const std::string body = request.body.value_or("");
    const DWORD length = static_cast<DWORD>(body.size());
    if (!WinHttpSendRequest(ex.request, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            headers.empty() ? 0 : static_cast<DWORD>(-1L),
                            body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()),
                            length, length, 0))
      ex.fail("SendRequest");
    if (!WinHttpReceiveResponse(ex.request, nullptr)) ex.fail("ReceiveResponse");

    HttpResponse response;
    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(ex.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      ex.fail("QueryHeaders");
    response.status = static_cast<int>(status);

    size = 0;
    // Called without a buffer to learn the size in bytes: 200 bytes make 100 wide characters. The
    // second call sets size to what it wrote without the terminator, hence the resize. If either
    // call does not work out, the headers stay empty.
    WinHttpQueryHeaders(ex.request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > 0) {
      std::wstring raw(size / sizeof(wchar_t), L'\0');
      if (WinHttpQueryHeaders(ex.request, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                              WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                              WINHTTP_NO_HEADER_INDEX)) {
        raw.resize(size / sizeof(wchar_t));
        response.headers = parseRawHeaders(fromWide(raw));
      }
    }

    // Stays empty when the answer has no Content-Length; then the end that WinHTTP reports is
    // taken as the end of the body.
    std::optional<unsigned long long> declared;
    if (auto length = response.header("Content-Length")) {
      try {
        // stoull throws invalid_argument or out_of_range, both of which are logic_error.
        declared = std::stoull(*length);
      } catch (const std::logic_error&) {
        throw HttpFailure(Kind::Protocol, "invalid Content-Length");
      }
      // Refused before any of the body is read.
      if (*declared > kMaxAnswerBytes) throw HttpFailure(Kind::Protocol, "answer body too long");
    }
    for (;;) {
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(ex.request, &available)) ex.fail("QueryDataAvailable");
      if (available == 0) break;
      const std::size_t at = response.body.size();
      // Subtracting cannot wrap, since the body never grows past the limit. With 4194300 bytes
      // held, 4 more pass and 5 throw.
      if (available > kMaxAnswerBytes - at) throw HttpFailure(Kind::Protocol, "answer body too long");
      response.body.resize(at + available);
      DWORD read = 0;
      if (!WinHttpReadData(ex.request, response.body.data() + at, available, &read))
        ex.fail("ReadData");
      // A read may bring fewer bytes than were available; the unfilled tail is cut so that the
      // next piece follows on directly.
      response.body.resize(at + read);
      if (read == 0) break;
    }
    // WinHTTP may report a body cut short by the peer as its end.
    if (declared && *declared != response.body.size())
      throw HttpFailure(Kind::Protocol, "answer ended inside its body");
    return response;
  }

  void close() override {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    // Closing a request handle is what aborts a call blocked on it. The session goes last, after
    // the handles made from it, and the emptied set leaves the Exchange destructors nothing to
    // close.
    for (HINTERNET h : open_) WinHttpCloseHandle(h);
    open_.clear();
    if (session_) WinHttpCloseHandle(session_);
    session_ = nullptr;
  }

 private:
  // The handles of one exchange; closed here unless close() took them first.
  struct Exchange {
    explicit Exchange(WinHttpTransport& owner) : owner(owner) {
      std::lock_guard lock(owner.mutex_);
      // Checked and copied under one lock, so no exchange starts after close() has run.
      if (owner.closed_ || !owner.session_)
        throw HttpFailure(Kind::Closed, "request on a closed HTTP client");
      session = owner.session_;
    }
    ~Exchange() {
      std::lock_guard lock(owner.mutex_);
      for (HINTERNET h : {request, connect}) {
        // erase() gives 1 while the handle is still ours and 0 once close() has taken it. The
        // request goes before the connection it was made from.
        if (h && owner.open_.erase(h)) WinHttpCloseHandle(h);
      }
    }
    HINTERNET track(HINTERNET h, const char* call) {
      // Read first, as taking the lock may change the thread's last error.
      const DWORD code = GetLastError();
      std::lock_guard lock(owner.mutex_);
      if (owner.closed_) {
        // close() ran while this handle was being made and could not find it in open_, so it is
        // closed here.
        if (h) WinHttpCloseHandle(h);
        throw HttpFailure(Kind::Closed, "HTTP client closed");
      }
      if (!h) failWith(call, code);
      owner.open_.insert(h);
      return h;
    }
    [[noreturn]] void fail(const char* call) {
      const DWORD code = GetLastError();
      {
        std::lock_guard lock(owner.mutex_);
        // When close() pulled the handle away, the code may be any; closed_ decides, so the caller
        // sees Closed rather than a network failure.
        if (owner.closed_) throw HttpFailure(Kind::Closed, "HTTP client closed");
      }
      failWith(call, code);
    }
    WinHttpTransport& owner;
    HINTERNET session = nullptr;
    HINTERNET connect = nullptr;
    HINTERNET request = nullptr;
  };

  std::mutex mutex_;
  HINTERNET session_ = nullptr;
  std::set<HINTERNET> open_;
  bool closed_ = false;
};

}  // namespace

std::shared_ptr<HttpTransport> newHttpTransport() { return std::make_shared<WinHttpTransport>(); }

}  // namespace quorvel
