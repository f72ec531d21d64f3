/*
 * Turns user input into a checked server origin and a canonical code, then runs JSON requests
 * against that origin. serverUri and normalizeCode validate their text first and throw
 * ApiException with a Polish sentence for the user. QuorvelApi::request builds the request, hands
 * it to a detached worker and waits, up to a deadline, on a Pending object that both threads
 * share. The answer then goes through decodeAnswer, and an unsuccessful status or a mapped
 * transport failure becomes an ApiException. registerDevice joins these steps, while close ends
 * the transport and briefly waits for an exchange left behind.
 */
#include "agent/api.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/build_config.h"
#include "common/text.h"

namespace quorvel {

namespace {

// Shown both when the caller's own deadline passes and when the transport reports a timeout
// itself.
constexpr char kTimeoutMessage[] = "Serwer nie odpowiedział. Dane formularza zostały zachowane.";
constexpr char kSocketMessage[] = "Brak połączenia z serwerem. Spróbuj ponownie.";
constexpr char kClientMessage[] = "Nie udało się połączyć z serwerem. Sprawdź adres i certyfikat.";
constexpr char kIncompleteEnrollment[] = "Serwer zwrócił niekompletną konfigurację urządzenia.";
constexpr char kTokenPasted[] =
    "To token techniczny. W panelu wybierz Monitoring → Połącz kodem i wpisz kod "
    "QV-XXXX-XXXX-XXXX.";
constexpr char kBadCode[] =
    "Wpisz 12 znaków kodu QV-XXXX-XXXX-XXXX z okna „Połącz kodem” w Monitoringu.";

// Never returns, so serverUri may dereference the parse result after calling it for a failed
// parse. One sentence serves all rejected addresses, whichever check failed.
[[noreturn]] void rejectAddress() {
  throw ApiException(std::string("Podaj adres serwera HTTPS, np. ") + kRegistrationOrigin +
                     " (bez /api).");
}

// ---- URI reference (RFC 3986) ----

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// Every character is unreserved, a sub-delimiter, one of `extra`, or a valid %HH.
bool validPart(std::string_view s, std::string_view extra) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%') {
      // Two characters must follow the percent sign. In "%41" i is 0 and the size 3, so 2 >= 3 is
      // false and the digits are read; "%4" stops here before an index past the end.
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
      i += 2;
    } else if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

struct UriParts {
  std::string scheme;
  bool hasAuthority = false;
  std::string userInfo;
  std::string host;
  // None when the address has no port or when nothing follows the colon.
  std::optional<int> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Cuts parts off s one after another: fragment, query, scheme, authority; what is left is the
// path. Relative references parse too, with an empty scheme, so the caller has to insist on the
// parts it needs. None means that some part is malformed.
std::optional<UriParts> parseUriReference(std::string_view s) {
  UriParts u;
  // The fragment goes first because it may itself contain "?", ":" and "/", which would mislead
  // the searches below.
  if (auto hash = s.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(s.substr(hash + 1));
    if (!validPart(*u.fragment, ":@/?")) return std::nullopt;
    s = s.substr(0, hash);
  }
  if (auto q = s.find('?'); q != std::string_view::npos) {
    u.query = std::string(s.substr(q + 1));
    if (!validPart(*u.query, ":@/?")) return std::nullopt;
    s = s.substr(0, q);
  }
  // A colon ends a scheme only when no slash comes before it. "example.com:8443" therefore parses
  // with the scheme "example.com" and the path "8443", and serverUri turns it down for its scheme.
  if (auto colon = s.find(':'); colon != std::string_view::npos &&
                                s.substr(0, colon).find('/') == std::string_view::npos) {
    const std::string_view scheme = s.substr(0, colon);
    if (scheme.empty() || !isAlpha(scheme[0])) return std::nullopt;
    for (char c : scheme)
      if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    u.scheme = asciiLower(scheme);
    s = s.substr(colon + 1);
  }
  if (s.substr(0, 2) == "//") {
    u.hasAuthority = true;
    s = s.substr(2);
    // Without a slash this is npos: substr then takes the whole rest as the authority, and the
    // path becomes empty.
    const std::size_t slash = s.find('/');
    std::string_view authority = s.substr(0, slash);
    s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
    if (auto at = authority.find('@'); at != std::string_view::npos) {
      u.userInfo = std::string(authority.substr(0, at));
      if (!validPart(u.userInfo, ":")) return std::nullopt;
      authority = authority.substr(at + 1);
    }
    std::string_view portText;
    if (!authority.empty() && authority[0] == '[') {
      const std::size_t close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      const std::string_view inner = authority.substr(1, close - 1);
      if (inner.empty()) return std::nullopt;
      for (char c : inner)
        if (!isHex(c) && c != ':' && c != '.' && !isUnreserved(c) && !isSubDelim(c))
          return std::nullopt;
      // The brackets stay in the host, so ServerUri::text can append ":9000" to "[::1]" and the
      // port stays distinct from the address.
      u.host = std::string(authority.substr(0, close + 1));
      const std::string_view rest = authority.substr(close + 1);
      if (!rest.empty()) {
        if (rest[0] != ':') return std::nullopt;
        portText = rest.substr(1);
      }
    } else {
      const std::size_t colon = authority.find(':');
      u.host = std::string(authority.substr(0, colon));
      if (!validPart(u.host, "")) return std::nullopt;
      if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
    }
    // An empty port, as in "host:", counts as no port. The limit of five digits keeps the number
    // under 100000, so the int cannot overflow before the range check refuses a value such as
    // 99999.
    if (!portText.empty()) {
      if (portText.size() > 5) return std::nullopt;
      int port = 0;
      for (char c : portText) {
        if (!isDigit(c)) return std::nullopt;
        port = port * 10 + (c - '0');
      }
      if (port > 65535) return std::nullopt;
      u.port = port;
    }
    // With a lower-case host, "Example.COM" and "example.com" give equal ServerUri values and the
    // same text.
    u.host = asciiLower(u.host);
  }
  if (!validPart(s, ":@/")) return std::nullopt;
  u.path = std::string(s);
  return u;
}

// ---- registration codes ----

bool isCodeSymbol(char16_t c) {
  return (c >= u'A' && c <= u'Z' && c != u'I' && c != u'O') || (c >= u'2' && c <= u'9');
}

// True for an empty view; both uses in normalizeCode check the length first.
bool allSymbols(std::u16string_view s) {
  for (char16_t c : s)
    if (!isCodeSymbol(c)) return false;
  return true;
}

// White space as regular expressions' "\s" knows it.
bool isRegexSpace(char16_t c) {
  return c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == u' ' ||
         c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// ---- answer decoding ----

bool isTokenChar(char c) {
  return isAlpha(c) || isDigit(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

struct MediaType {
  std::string type;  // "type/subtype", lower case
  std::optional<std::string> charset;
};

// Reads type, "/", subtype and then ";name=value" parameters, with i as the cursor shared by both
// lambdas. One malformed parameter voids the whole header: "application/json; charset" gives none
// because no "=" follows the name.
std::optional<MediaType> parseContentType(std::string_view s) {
  std::size_t i = 0;
  const auto skipSpace = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  const auto token = [&]() -> std::optional<std::string> {
    const std::size_t start = i;
    while (i < s.size() && isTokenChar(s[i])) ++i;
    if (i == start) return std::nullopt;
    return std::string(s.substr(start, i - start));
  };
  MediaType m;
  skipSpace();
  auto type = token();
  if (!type || i >= s.size() || s[i] != '/') return std::nullopt;
  ++i;
  auto subtype = token();
  if (!subtype) return std::nullopt;
  m.type = asciiLower(*type + "/" + *subtype);
  skipSpace();
  while (i < s.size()) {
    if (s[i] != ';') return std::nullopt;
    ++i;
    skipSpace();
    auto name = token();
    if (!name || i >= s.size() || s[i] != '=') return std::nullopt;
    ++i;
    std::string value;
    if (i < s.size() && s[i] == '"') {
      ++i;
      bool closed = false;
      while (i < s.size()) {
        const char c = s[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash makes the next character literal, so an escaped quote does not end the
        // value. A backslash as the last character is malformed.
        if (c == '\\') {
          if (i >= s.size()) return std::nullopt;
          value += s[i++];
        } else {
          value += c;
        }
      }
      if (!closed) return std::nullopt;
    } else {
      auto v = token();
      if (!v) return std::nullopt;
      value = *v;
    }
    // The first charset wins; a repeated one must still be well formed but is ignored.
    if (asciiLower(*name) == "charset" && !m.charset) m.charset = value;
    skipSpace();
  }
  return m;
}

enum class Charset { Utf8, Latin1, Ascii };

// Unknown names fall back to ISO-8859-1, which has a character for every byte, so "windows-1250"
// does not fail but yields one character per byte. ASCII, in contrast, makes decodeAnswer refuse
// bytes from 0x80 up.
Charset charsetNamed(const std::string& name) {
  static const char* const kLatin1[] = {"iso_8859-1:1987", "iso-ir-100", "iso_8859-1", "iso-8859-1",
                                        "latin1", "l1", "ibm819", "cp819", "csisolatin1"};
  static const char* const kAscii[] = {"iso-ir-6", "ansi_x3.4-1968", "ansi_x3.4-1986",
                                       "iso_646.irv:1991", "iso646-us", "us-ascii", "us",
                                       "ibm367", "cp367", "csascii", "ascii"};
  const std::string n = asciiLower(name);
  if (n == "utf-8" || n == "csutf8") return Charset::Utf8;
  for (const char* a : kAscii)
    if (n == a) return Charset::Ascii;
  for (const char* l : kLatin1)
    if (n == l) return Charset::Latin1;
  return Charset::Latin1;  // any other name
}

std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // 0xC5 becomes C3 85: shifted right by six it is 3, giving 0xC0 | 3, and its low six bits
      // are 5, giving 0x80 | 5. Two bytes suffice because the value is at most 0xFF.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}


}  // namespace

// ---- public ----

std::string ServerUri::text() const {
  std::string out = scheme + "://" + host;
  if (port) {
    out += ':';
    out += std::to_string(*port);
  }
  return out;
}

ServerUri serverUri(std::string_view address) {
  const auto parsed = parseUriReference(trimUnicodeWhitespace(address));
  if (!parsed) rejectAddress();
  const UriParts& u = *parsed;
  if (u.host.empty() || !u.userInfo.empty() || u.query || u.fragment || u.scheme != "https" ||
      !(u.path.empty() || u.path == "/"))
    rejectAddress();
  ServerUri out{u.scheme, u.host, u.port};
  if (out.port == 443) out.port.reset();
  return out;
}

bool isHeaderSafeToken(std::string_view token) {
  // Bytes are read as unsigned, so UTF-8 bytes from 0x80 up exceed 0x7E and fail. An empty token
  // passes.
  for (unsigned char c : token)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

std::string normalizeCode(std::string_view code) {
  const std::string trimmed = trimUnicodeWhitespace(code);
  // A pasted agent token gets its own message before letters are raised or dashes dropped. The
  // match is case-sensitive and needs the dot, so other spellings fall through to the general code
  // message.
  if (trimmed.rfind(std::string(kAgentTokenPrefix) + ".", 0) == 0) throw ApiException(kTokenPasted);
  const std::u16string wide = toUtf16Lossy(code);
  std::u16string s;
  for (char16_t c : wide) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (isRegexSpace(c) || c == u'-') continue;
    s += c;
  }
  // The bare form is tried before the prefix is looked at: "QVABCDEFGHJK" has 12 symbols, so its
  // own QV counts as code and it becomes "QVQVABCDEFGHJK". Twenty symbols without the prefix are
  // not completed and end in kBadCode.
  if (s.size() == 12 && allSymbols(s)) s = u"QV" + s;
  if (s.size() >= 2 && s.substr(0, 2) == u"QV" && (s.size() == 14 || s.size() == 22) &&
      allSymbols(std::u16string_view(s).substr(2)))
    return std::string(s.begin(), s.end());  // ASCII only here
  throw ApiException(kBadCode);
}

std::optional<Json> decodeAnswer(const std::optional<std::string>& contentType,
                                 std::string_view body) {
  // Stands unless the header says otherwise, also when there is no header at all. A named charset
  // outranks the type, so "application/json; charset=latin1" is not read as UTF-8.
  Charset charset = Charset::Latin1;
  if (contentType) {
    const auto media = parseContentType(*contentType);
    if (!media) return std::nullopt;
    if (media->charset)
      charset = charsetNamed(*media->charset);
    else if (media->type == "application/json")
      charset = Charset::Utf8;
  }
  std::string text;
  switch (charset) {
    case Charset::Utf8:
      if (!isValidUtf8(body)) return std::nullopt;
      text = std::string(body);
      break;
    case Charset::Ascii:
      for (unsigned char c : body)
        if (c >= 0x80) return std::nullopt;
      text = std::string(body);
      break;
    case Charset::Latin1:
      text = latin1ToUtf8(body);
      break;
  }
  try {
    return decodeJson(text);
  } catch (const FormatFailure&) {
    return std::nullopt;
  }
}

// The result of one exchange, filled by its worker.
struct QuorvelApi::Pending {
  // Guards the fields below. The worker fills them under one lock, so the waiting side sees either
  // nothing or a complete result.
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  // Stays empty when error is set, so request checks error before it dereferences this.
  std::optional<HttpResponse> response;
  std::exception_ptr error;
};

QuorvelApi::QuorvelApi(ServerUri baseUri, std::shared_ptr<HttpTransport> client,
                       std::chrono::milliseconds timeLimit)
    : baseUri_(std::move(baseUri)),
      client_(client ? std::move(client) : newHttpTransport()),
      timeLimit_(timeLimit) {}

QuorvelApi::~QuorvelApi() { close(); }

std::optional<Json> QuorvelApi::request(std::string_view method, std::string_view path,
                                        RequestOptions options) {
  if (options.token && !isHeaderSafeToken(*options.token))
    throw FormatFailure("the agent token holds characters a header cannot carry");
  HttpRequest req;
  req.method = std::string(method);
  req.url = baseUri_.text() + std::string(path);
  req.headers.emplace_back("Accept", "application/json");
  if (options.token) req.headers.emplace_back("Authorization", "Bearer " + *options.token);
  if (options.body) {
    req.headers.emplace_back("Content-Type", "application/json");
    req.body = encodeJson(*options.body);
  }

  // The limit starts before the thread does, so starting the worker counts against it.
  // steady_clock does not jump when the system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + timeLimit_;
  auto pending = std::make_shared<Pending>();
  // The worker owns what it needs, so it may outlive this call (and this object).
  std::thread([client = client_, pending, req = std::move(req)] {
    std::optional<HttpResponse> response;
    std::exception_ptr error;
    // An exception leaving a thread's function would end the process, so whatever send throws is
    // caught and carried to the caller as an exception_ptr.
    try {
      response = client->send(req);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(pending->mutex);
    pending->response = std::move(response);
    pending->error = error;
    pending->finished = true;
    pending->done.notify_all();
  }).detach();

  std::unique_lock lock(pending->mutex);
  // The predicate covers spurious wake-ups and a worker that finished before this wait began.
  if (!pending->done.wait_until(lock, deadline, [&] { return pending->finished; })) {
    // Kept so that close can wait for this worker; a later timeout on the same object replaces it.
    abandoned_ = pending;
    throw ApiException(kTimeoutMessage);
  }
  if (pending->error) {
    try {
      std::rethrow_exception(pending->error);
    } catch (const HttpFailure& failure) {
      switch (failure.kind) {
        case HttpFailure::Kind::Timeout:
          throw ApiException(kTimeoutMessage);
        case HttpFailure::Kind::Socket:
          throw ApiException(kSocketMessage);
        case HttpFailure::Kind::Protocol:
        case HttpFailure::Kind::Closed:
          throw ApiException(kClientMessage);
        // TLS failures leave as HttpFailure, and exceptions of foreign types pass unchanged too,
        // so callers must expect more than ApiException.
        case HttpFailure::Kind::Tls:
          throw;
      }
      throw;
    }
  }
  const HttpResponse& response = *pending->response;
  std::optional<Json> value = decodeAnswer(response.header("Content-Type"), response.body);
  // The body is already decoded here because an error may carry the server's own sentence. A
  // string "detail" wins even when empty; a list or a missing one leads to the generic text.
  // Redirects count as errors.
  if (response.status < 200 || response.status > 299) {
    if (value && value->is_object()) {
      auto detail = value->find("detail");
      if (detail != value->end() && detail->is_string()) throw ApiException(detail->get<std::string>());
    }
    throw ApiException("Serwer zwrócił błąd " + std::to_string(response.status) +
                       ". Sprawdź dane i połączenie.");
  }
  return value;
}

Json QuorvelApi::registerDevice(std::string_view code) {
  // Throws on a malformed code, before anything is sent.
  const std::string canonical = normalizeCode(code);
  Json body = Json::object();
  body["code"] = canonical;
  body["platform"] = "windows";
  const auto answer = request("POST", "/api/agents/enroll", {.body = std::move(body)});
  if (answer && answer->is_object()) {
    const auto server = answer->find("serverUrl");
    const auto token = answer->find("token");
    // The token is checked on arrival because request would refuse to send one that is not
    // header-safe. The answer is returned whole, including members not looked at here.
    if (server != answer->end() && server->is_string() && token != answer->end() &&
        token->is_string() && isHeaderSafeToken(token->get_ref<const std::string&>()))
      return *answer;
  }
  throw ApiException(kIncompleteEnrollment);
}

void QuorvelApi::close() {
  // The destructor calls close again, so this guard keeps the transport from being closed twice.
  if (closed_) return;
  closed_ = true;
  // The transport closes first, since that can make a blocked send return and let the wait below
  // end early instead of using up its 500 ms.
  client_->close();
  // Give an abandoned exchange a moment to notice; it is never waited for long.
  if (auto pending = std::move(abandoned_)) {
    std::unique_lock lock(pending->mutex);
    pending->done.wait_for(lock, std::chrono::milliseconds(500), [&] { return pending->finished; });
  }
}

}  // namespace quorvel
