/*
 * Exercises the client at three levels: the text and decoding functions with tables of cases,
 * QuorvelApi against an in-memory FakeTransport, and on Windows QuorvelApi with its default
 * transport against a local HTTPS server. ApiTest cases prepare the fake, call the client and then
 * inspect the recorded requests. ApiServerTest cases can write a routes file before a request and
 * read the server's log after it. The user-facing sentences are written out again here, so a
 * changed text in the client shows up as a failure.
 */
#include "agent/api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "common/build_config.h"
#include "common/testing/hostile_json.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Returns a placeholder when f does not throw, so a missing failure shows up as an unequal string.
// Other exception types are not caught: an HttpFailure escapes to the test.
std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ApiException& e) {
    return e.userMessage;
  }
  return "<no ApiException>";
}

// Built from kRegistrationOrigin, so it follows the configured origin, and compared whole with
// what rejectAddress throws.
const std::string kAddressMessage =
    std::string("Podaj adres serwera HTTPS, np. ") + kRegistrationOrigin + " (bez /api).";

TEST(ServerUri, AcceptsOnlyHttpsOrigins) {
  struct Case {
    const char* address;
    const char* expected;  // nullptr: rejected
  } cases[] = {
      {"  https://example.com/  ", "https://example.com"},
      {"https://example.com", "https://example.com"},
      {"HTTPS://Example.COM", "https://example.com"},
      {"https://example.com:443", "https://example.com"},
      {"https://example.com:443/", "https://example.com"},
      {"https://example.com:8443", "https://example.com:8443"},
      {"https://localhost:8443/", "https://localhost:8443"},
      {"https://[::1]:9000", "https://[::1]:9000"},
      {"https://example.com/api", nullptr},
      {"https://example.com//", nullptr},
      {"http://example.com", nullptr},
      {"example.com", nullptr},
      {"//example.com", nullptr},
      {"https://example.com?", nullptr},
      {"https://example.com/?a=1", nullptr},
      {"https://example.com#", nullptr},
      {"https://example.com/#top", nullptr},
      {"https://user@example.com", nullptr},
      {"https://user:pw@example.com", nullptr},
      {"https://", nullptr},
      {"https:///path", nullptr},
      {"https://exa mple.com", nullptr},
      {"https://example.com:99999", nullptr},
      {"https://example.com:12a", nullptr},
      {"", nullptr},
      // Pasted with Unicode spaces around it.
      {"\u00A0https://example.com/", "https://example.com"},
      {"\u3000https://example.com:8443\u3000", "https://example.com:8443"},
      {"\uFEFF\u2003https://example.com\u2028", "https://example.com"},
      {"https://exa\u00A0mple.com", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    if (c.expected) {
      EXPECT_EQ(serverUri(c.address).text(), c.expected);
    } else {
      EXPECT_EQ(messageOf([&] { serverUri(c.address); }), kAddressMessage);
    }
  }
}

// Rows cover both accepted lengths, the excluded characters and the order of the checks.
// "QV-ABCD-EFGH-JKI3" has the right length but contains I, and "QV-ABCD-EFGH-JK2" leaves 13
// characters without its dashes, one short of 14.
TEST(NormalizeCode, CanonicalFormOrMessage) {
  const std::string token =
      "To token techniczny. W panelu wybierz Monitoring → Połącz kodem i wpisz kod "
      "QV-XXXX-XXXX-XXXX.";
  const std::string twelve =
      "Wpisz 12 znaków kodu QV-XXXX-XXXX-XXXX z okna „Połącz kodem” w Monitoringu.";
  struct Case {
    std::string code;
    std::string expected;  // canonical code, or the message
  } cases[] = {
      {"qv-abcd-efgh-jk23", "QVABCDEFGHJK23"},
      {"  ABCD EFGH JK23 ", "QVABCDEFGHJK23"},
      {"abcd\tefgh\njk23", "QVABCDEFGHJK23"},
      {"QV-ABCD-EFGH-JKLM-NPQR-STUV", "QVABCDEFGHJKLMNPQRSTUV"},
      {"ABCDEFGHJKLMNPQRSTUV", twelve},  // 20 symbols need the prefix
      {"QVABCDEFGHJK", "QVQVABCDEFGHJK"},  // twelve symbols that begin with QV
      {"QV-ABCD-EFGH-JKI3", twelve},
      {"QV-ABCD-EFGH-JKO3", twelve},
      {"QV-ABCD-EFGH-JK03", twelve},
      {"QV-ABCD-EFGH-JK13", twelve},
      {"QV-ABCD-EFGH-JK2", twelve},
      {"QV_ABCD_EFGH_JK23", twelve},
      {"", twelve},
      {"qvagent.c.a.secret", token},
      {"  qvagent.anything", token},
      {"\u00A0qvagent.c.a.secret", token},
      {"\u3000qvagent.c.a.secret\u3000", token},
      {"\u3000ABCD\u00A0EFGH\u3000JK23\u00A0", "QVABCDEFGHJK23"},
      {"QVAGENT.C.A.SECRET", twelve},
      {"qvagent", twelve},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    try {
      // Success and failure share the expected column. A wrong outcome cannot match by chance,
      // because no canonical code equals either message.
      EXPECT_EQ(normalizeCode(c.code), c.expected);
    } catch (const ApiException& e) {
      EXPECT_EQ(e.userMessage, c.expected);
    }
  }
}

// Answers with a prepared response or failure; can hold the exchange until closed.
class FakeTransport : public HttpTransport {
 public:
  // Runs on the client's worker thread, hence the lock. The request is recorded before any failure
  // is raised, so a test can count every attempt that reached the transport.
  HttpResponse send(const HttpRequest& request) override {
    std::unique_lock lock(mutex);
    requests.push_back(request);
    // Comes ahead of hold and failure, so a request made after QuorvelApi::close fails at once.
    if (closed) throw HttpFailure(HttpFailure::Kind::Closed, "closed");
    if (hold) {
      // The wait gives up the lock while blocked, so close can take it and set closed. Only close
      // frees the worker, so a test that sets hold must close the client or let it be destroyed.
      released.wait(lock, [&] { return closed; });
      throw HttpFailure(HttpFailure::Kind::Closed, "aborted");
    }
    if (failure) std::rethrow_exception(failure);
    return response;
  }
  void close() override {
    std::lock_guard lock(mutex);
    closed = true;
    // Counts the calls, so a test can tell that the client closes its transport just once.
    ++closeCount;
    released.notify_all();
  }
  // Starts from a fresh HttpResponse, so headers of an earlier case do not linger. The name is
  // lower case while the client asks for "Content-Type", so the cases also need a lookup that
  // ignores case. No lock is taken: call it between requests.
  void answer(int status, std::optional<std::string> contentType, std::string body) {
    response = HttpResponse{};
    response.status = status;
    if (contentType) response.headers.emplace_back("content-type", *contentType);
    response.body = std::move(body);
  }

  std::mutex mutex;
  std::condition_variable released;
  std::vector<HttpRequest> requests;
  HttpResponse response{200, {}, ""};
  // Thrown by send when set. It stays set until a test replaces it; answer does not clear it.
  std::exception_ptr failure;
  // Makes send block until close, like a server that does not reply.
  bool hold = false;
  bool closed = false;
  int closeCount = 0;
};

class ApiTest : public ::testing::Test {
 protected:
  // Declared before api, whose initializer uses it. Members are destroyed in reverse order, so api
  // closes the transport while the fixture still holds it.
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  QuorvelApi api{serverUri("https://srv.example:8443"), fake};
};

TEST_F(ApiTest, BuildsRequestsWithTheAgreedHeaders) {
  fake->answer(200, "application/json", "{\"ok\":true}");
  const auto answer = api.request("POST", "/api/agents/heartbeat",
                                  {.body = Json{{"agentVersion", kAgentVersion}, {"n", "ł"}},
                                   .token = "qvagent.c.a.s"});
  EXPECT_EQ(answer, Json({{"ok", true}}));
  ASSERT_EQ(fake->requests.size(), 1u);
  const auto& r = fake->requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, "https://srv.example:8443/api/agents/heartbeat");
  // ElementsAre fixes the number and order of the headers, so an extra one fails just as a missing
  // one does.
  EXPECT_THAT(r.headers, ElementsAre(Pair("Accept", "application/json"),
                                     Pair("Authorization", "Bearer qvagent.c.a.s"),
                                     Pair("Content-Type", "application/json")));
  // The Polish letter has to go out as raw UTF-8 and not as an escape sequence.
  EXPECT_EQ(r.body, "{\"agentVersion\":\"quorvelApp/1.2.0\",\"n\":\"ł\"}");

  // Without options only Accept may remain: the token of the previous call must not stick to the
  // client.
  api.request("GET", "/api/agents/encryption");
  EXPECT_THAT(fake->requests[1].headers, ElementsAre(Pair("Accept", "application/json")));
  EXPECT_FALSE(fake->requests[1].body);
}

// UTF-8 and ASCII refuse bytes they cannot hold, while ISO-8859-1 takes them all. Read that way,
// "ż" (bytes C5 BC) turns into the two characters U+00C5 and U+00BC. Malformed Content-Type values
// give none although their body "{}" would parse.
TEST(DecodeAnswer, CharsetDrivesStrictDecoding) {
  const std::string polish = "{\"detail\":\"zażółć\"}";  // UTF-8 bytes
  const Json utf8Value = Json{{"detail", "zażółć"}};
  // The same UTF-8 bytes read as ISO-8859-1, one character per byte.
  const Json latin1Value = Json{{"detail", "za\u00c5\u00bc\u00c3\u00b3\u00c5\u0082\u00c4\u0087"}};
  struct Case {
    std::optional<std::string> contentType;
    std::string body;
    // None stands alike for a refused header, undecodable bytes and text that is not JSON.
    std::optional<Json> expected;
  } cases[] = {
      {"application/json", polish, utf8Value},
      {"Application/JSON", polish, utf8Value},
      {"application/json; charset=utf-8", polish, utf8Value},
      {"text/plain; charset=\"UTF-8\"", polish, utf8Value},
      {"text/plain;charset=csUTF8", polish, utf8Value},
      {"text/plain", polish, latin1Value},
      {"text/html", polish, latin1Value},
      {std::nullopt, polish, latin1Value},
      {"application/json; charset=windows-1250", polish, latin1Value},
      {"application/json; charset=latin1", polish, latin1Value},
      {"application/json; charset=us-ascii", polish, std::nullopt},
      {"application/json; charset=ascii", "{\"a\":1}", Json{{"a", 1}}},
      {"application/json", "{\"a\":\"\xff\"}", std::nullopt},
      {"application/json; charset", "{}", std::nullopt},
      {"application/json; charset=\"utf-8", "{}", std::nullopt},
      {"json", "{}", std::nullopt},
      {"", "{}", std::nullopt},
      {"application/json", "", std::nullopt},
      {"application/json", "<html>", std::nullopt},
      {"application/json", "[1,2]", Json{1, 2}},
      {"application/json", "\"text\"", Json("text")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentType.value_or("<none>") + " | " + c.body);
    EXPECT_EQ(decodeAnswer(c.contentType, c.body), c.expected);
  }
}

// Statuses 199 and 300 lie just outside the success range and 299 just inside it. The 403 row
// shows that an empty "detail" string still counts as the message, while the 422 and 404 rows show
// that a list or a top-level array does not.
TEST_F(ApiTest, StatusAndDetail) {
  struct Case {
    int status;
    std::optional<std::string> contentType;
    std::string body;
    std::string expected;  // message, or "" with success below
    bool success;
  } cases[] = {
      {400, "application/json", "{\"detail\":\"Kod wygasł — poproś o nowy.\"}",
       "Kod wygasł — poproś o nowy.", false},
      {403, "application/json", "{\"detail\":\"\"}", "", false},
      {500, "text/html", "<html><body>Błąd</body></html>",
       "Serwer zwrócił błąd 500. Sprawdź dane i połączenie.", false},
      {422, "application/json", "{\"detail\":[{\"msg\":\"x\"}]}",
       "Serwer zwrócił błąd 422. Sprawdź dane i połączenie.", false},
      {404, "application/json", "[\"detail\"]",
       "Serwer zwrócił błąd 404. Sprawdź dane i połączenie.", false},
      {302, std::nullopt, "", "Serwer zwrócił błąd 302. Sprawdź dane i połączenie.", false},
      {199, "application/json", "{}", "Serwer zwrócił błąd 199. Sprawdź dane i połączenie.", false},
      {300, "application/json", "{}", "Serwer zwrócił błąd 300. Sprawdź dane i połączenie.", false},
      {299, "application/json", "{\"accepted\":false}", "", true},
      {204, std::nullopt, "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    fake->answer(c.status, c.contentType, c.body);
    if (c.success) {
      // A success has to hand back exactly what decodeAnswer makes of the body: an object for 299,
      // none for 204.
      EXPECT_EQ(api.request("GET", "/x"), decodeAnswer(c.contentType, c.body));
    } else {
      EXPECT_EQ(messageOf([&] { api.request("GET", "/x"); }), c.expected);
    }
  }
  // An empty body under a success status is no error, even when the header promises JSON.
  fake->answer(200, "application/json", "");
  EXPECT_EQ(api.request("GET", "/x"), std::nullopt);
}

// Answers the decoder refuses, whatever the library's reason: the value is
// none, so a success gives none, an error status the generic text and an
// enrolment the incomplete-configuration text.
TEST_F(ApiTest, UndecodableAnswersAreNone) {
  const std::string deep = testing::nestedArrays(testing::kHostileDepth);
  const std::string huge = testing::kHugeNumber;
  // Left open after "x": so that each case can append its hostile value. The serverUrl and token
  // are acceptable, so a decoder that let the value through would make the enrolment succeed and
  // the test fail.
  const std::string enrolment =
      R"({"serverUrl":"https://srv.example:8443","token":"qvagent.c.a.s","x":)";
  const struct {
    std::string what, answer, errorAnswer, enrolmentAnswer;
  } cases[] = {
      {"nested", R"({"ok":true,"x":)" + deep + "}", R"({"detail":"Zły kod.","x":)" + deep + "}",
       enrolment + deep + "}"},
      {"out of range", R"({"ok":)" + huge + "}", R"({"detail":"Zły kod.","n":)" + huge + "}",
       enrolment + huge + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decodeAnswer("application/json", c.answer), std::nullopt);
    fake->answer(200, "application/json", c.answer);
    EXPECT_FALSE(api.request("POST", "/api/agents/heartbeat").has_value());
    // This body carries a string "detail" that would become the message if it were decoded; the
    // generic text shows that it was not.
    fake->answer(503, "application/json", c.errorAnswer);
    EXPECT_EQ(messageOf([&] { api.request("GET", "/x"); }),
              "Serwer zwrócił błąd 503. Sprawdź dane i połączenie.");
    fake->answer(200, "application/json", c.enrolmentAnswer);
    // Twelve valid symbols get the call past normalizeCode, so the failure can only come from the
    // answer.
    EXPECT_EQ(messageOf([&] { api.registerDevice("ABCDEFGHJK23"); }),
              "Serwer zwrócił niekompletną konfigurację urządzenia.");
  }
}

TEST_F(ApiTest, MapsTransportFailures) {
  using Kind = HttpFailure::Kind;
  const std::string socket = "Brak połączenia z serwerem. Spróbuj ponownie.";
  const std::string client = "Nie udało się połączyć z serwerem. Sprawdź adres i certyfikat.";
  const std::string timeout = "Serwer nie odpowiedział. Dane formularza zostały zachowane.";
  struct Case {
    Kind kind;
    std::string expected;
  } cases[] = {{Kind::Socket, socket},
               {Kind::Protocol, client},
               {Kind::Closed, client},
               {Kind::Timeout, timeout}};
  for (const auto& c : cases) {
    // The fake rethrows this on the worker thread, so each case also crosses the exception_ptr
    // hand-over inside request.
    fake->failure = std::make_exception_ptr(HttpFailure(c.kind, "x"));
    EXPECT_EQ(messageOf([&] { api.request("GET", "/x"); }), c.expected);
  }
  // TLS failures and foreign failures are not turned into sentences.
  fake->failure = std::make_exception_ptr(HttpFailure(Kind::Tls, "certificate"));
  // ADD_FAILURE is reached only when nothing is thrown. An ApiException is not caught here, so
  // turning the TLS failure into a sentence would fail the test as well.
  try {
    api.request("GET", "/x");
    ADD_FAILURE();
  } catch (const HttpFailure& e) {
    EXPECT_EQ(e.kind, Kind::Tls);
  }
  fake->failure = std::make_exception_ptr(std::runtime_error("other"));
  EXPECT_THROW(api.request("GET", "/x"), std::runtime_error);
}

TEST(Api, TimeLimitCoversTheWholeExchangeAndCloseAbortsIt) {
  auto fake = std::make_shared<FakeTransport>();
  // The fake does not return by itself, so only the client's own 200 ms deadline can end the call.
  fake->hold = true;
  QuorvelApi api(serverUri("https://srv.example"), fake, std::chrono::milliseconds(200));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(messageOf([&] { api.request("GET", "/slow"); }),
            "Serwer nie odpowiedział. Dane formularza zostały zachowane.");
  // Loose enough for a slow machine yet far below the default 25 seconds, so it shows that the
  // limit given to the constructor applies.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(fake->closed);  // abandoned, still open until close
  api.close();
  // The second call must change nothing, which closeCount confirms below.
  api.close();
  EXPECT_TRUE(fake->closed);
  EXPECT_EQ(fake->closeCount, 1);
  // A closed client is the HTTP client's own failure.
  EXPECT_EQ(messageOf([&] { api.request("GET", "/x"); }),
            "Nie udało się połączyć z serwerem. Sprawdź adres i certyfikat.");
}

TEST_F(ApiTest, RegisterDevice) {
  fake->answer(200, "application/json",
               "{\"serverUrl\":\"https://srv.example:8443\",\"token\":\"qvagent.c.a.s\",\"extra\":1}");
  const Json reply = api.registerDevice("qv-abcd-efgh-jk23");
  // The whole answer comes back, including the "extra" member that the client does not use.
  EXPECT_EQ(reply, Json::parse(fake->response.body));
  ASSERT_EQ(fake->requests.size(), 1u);
  EXPECT_EQ(fake->requests[0].url, "https://srv.example:8443/api/agents/enroll");
  // The code goes out in canonical form and not as it was typed.
  EXPECT_EQ(fake->requests[0].body, "{\"code\":\"QVABCDEFGHJK23\",\"platform\":\"windows\"}");
  EXPECT_THAT(fake->requests[0].headers, ElementsAre(Pair("Accept", "application/json"),
                                                     Pair("Content-Type", "application/json")));

  const std::string incomplete = "Serwer zwrócił niekompletną konfigurację urządzenia.";
  // In turn: a token that is no string, a missing serverUrl, an array in place of an object, and
  // an empty body.
  for (const char* body : {"{\"serverUrl\":\"https://x\",\"token\":5}", "{\"token\":\"t\"}",
                           "[]", ""}) {
    fake->answer(200, "application/json", body);
    EXPECT_EQ(messageOf([&] { api.registerDevice("ABCDEFGHJK23"); }), incomplete) << body;
  }
  // Cleared so that the final check sees only the next call, which must fail in normalizeCode
  // before a request is made.
  fake->requests.clear();
  EXPECT_EQ(messageOf([&] { api.registerDevice("nope"); }),
            "Wpisz 12 znaków kodu QV-XXXX-XXXX-XXXX z okna „Połącz kodem” w Monitoringu.");
  EXPECT_TRUE(fake->requests.empty());
}

// The accepted row holds all ASCII punctuation, to show that the check does not narrow tokens to
// letters and digits.
TEST_F(ApiTest, EnrolmentTokenMustBeVisibleAscii) {
  const std::string incomplete = "Serwer zwrócił niekompletną konfigurację urządzenia.";
  const struct {
    // Escapes are resolved when the answer is decoded, so the token check meets real CR, LF, DEL
    // and NUL characters. The NUL row also needs a check that covers the full length and does not
    // stop at a terminator.
    const char* token;  // as JSON text
    bool accepted;
  } cases[] = {
      {"\"qvagent.c.a.s!\\\"#$%&'()*+,-./:;<=>?@[\\\\]^_`{|}~\"", true},
      {"\"qvagent.c.a.secret\\r\\nX-Injected: yes\"", false},
      {"\"qvagent.c.a.secret\\nX-Injected: yes\"", false},
      {"\"qvagent.c.a.se cret\"", false},
      {"\"qvagent.c.a.secret\\t\"", false},
      {"\"qvagent.c.a.secret\\u007f\"", false},
      {"\"qvagent.c.a.secret\\u0000\"", false},
      {"\"qvagent.c.a.sekr\u0119t\"", false},
      {"\"qvagent.c.a.secret\\u00a0\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    fake->answer(200, "application/json",
                 std::string("{\"serverUrl\":\"https://srv.example:8443\",\"token\":") + c.token +
                     "}");
    if (c.accepted) {
      // Json::parse resolves the escapes of the expected token too, so both sides are compared in
      // decoded form.
      EXPECT_EQ(api.registerDevice("ABCDEFGHJK23")["token"], Json::parse(c.token));
    } else {
      EXPECT_EQ(messageOf([&] { api.registerDevice("ABCDEFGHJK23"); }), incomplete);
    }
  }
}

// The tokens hold a line break, a space, DEL and a two-byte UTF-8 letter. request checks them
// before it starts a worker, so the fake must have recorded nothing at the end.
TEST_F(ApiTest, ATokenAHeaderCannotCarryIsNeverSent) {
  for (const char* token : {"qvagent.c.a.secret\r\nX-Injected: yes", "a b", "\x7f", "\xc4\x85"}) {
    EXPECT_THROW(api.request("POST", "/api/agents/heartbeat",
                             {.body = Json::object(), .token = token}),
                 FormatFailure)
        << token;
  }
  EXPECT_TRUE(fake->requests.empty());
}

#ifdef _WIN32
// Against the local test server (tests/server/run_with_server.py sets the environment).
class ApiServerTest : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp and also skips the test body, so the lines after it run only
  // when the server's directory is known.
  void SetUp() override {
    const char* dir = std::getenv("QUORVEL_TEST_SERVER");
    if (!dir) GTEST_SKIP() << "QUORVEL_TEST_SERVER not set (run under tests/server/run_with_server.py)";
    // The drive is put in front here, so the variable has to hold a path without one.
    state = std::string("Z:") + dir + "/";
    std::ifstream portFile(state + "port");
    portFile >> port;
    // Removes the routes an earlier test left behind.
    writeRoutes(Json::object());
  }
  void writeRoutes(const Json& routes) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the test sends its request.
    std::ofstream(state + "routes.json", std::ios::binary | std::ios::trunc) << routes.dump();
  }
  // Parses one JSON value per line and skips blank lines. Nothing in this fixture empties the
  // file, so it may still hold requests of earlier tests.
  std::vector<Json> log() {
    std::vector<Json> out;
    std::ifstream in(state + "requests.jsonl", std::ios::binary);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(Json::parse(line));
    return out;
  }
  // Built directly, without serverUri, so the parts must already have the canonical form: lower
  // case and no path.
  ServerUri origin(int p) const { return ServerUri{"https", "localhost", p}; }

  std::string state;
  int port = 0;
};

TEST_F(ApiServerTest, ErrorAnswers) {
  // A route key is a path, with a method in front of it where the method matters.
  writeRoutes({{"routes",
                {{"POST /detail",
                  {{"status", 422},
                   {"headers", {{"Content-Type", "application/json"}}},
                   {"body", "{\"detail\":\"Zły kod — zażółć gęślą jaźń\"}"}}},
                 {"/html",
                  {{"status", 500},
                   {"headers", {{"Content-Type", "text/html"}}},
                   {"body", "<html><body>Internal Server Error</body></html>"}}},
                 {"/moved", {{"redirect", "/target"}}},
                 {"/target", {{"json", {{"here", true}}}}},
                 {"/empty", {{"status", 200}}}}}});
  QuorvelApi api(origin(port));
  EXPECT_EQ(messageOf([&] { api.request("POST", "/detail", {.body = Json::object()}); }),
            "Zły kod — zażółć gęślą jaźń");
  EXPECT_EQ(messageOf([&] { api.request("GET", "/html"); }),
            "Serwer zwrócił błąd 500. Sprawdź dane i połączenie.");
  // Had the redirect been followed, the call would have returned the JSON of /target and messageOf
  // its placeholder. The log check at the end confirms it from the server's side.
  EXPECT_EQ(messageOf([&] { api.request("GET", "/moved"); }),
            "Serwer zwrócił błąd 302. Sprawdź dane i połączenie.");
  EXPECT_EQ(api.request("GET", "/empty"), std::nullopt);
  api.close();
  for (const Json& r : log()) EXPECT_NE(r["path"], "/target") << "redirect was followed";
}

TEST_F(ApiServerTest, SendsTheAgreedRequest) {
  QuorvelApi api(origin(port));
  // No route is set in this test, so it relies on the server's own default answer for the
  // heartbeat.
  const auto answer = api.request("POST", "/api/agents/heartbeat",
                                  {.body = Json{{"agentVersion", kAgentVersion}}, .token = "qvagent.c.a.s"});
  EXPECT_EQ(answer, Json({{"ok", true}}));
  const auto entries = log();
  ASSERT_FALSE(entries.empty());
  // The newest entry is the one sent above; older ones may belong to other tests.
  const Json& r = entries.back();
  EXPECT_EQ(r["method"], "POST");
  EXPECT_EQ(r["path"], "/api/agents/heartbeat");
  EXPECT_EQ(r["body"], "{\"agentVersion\":\"quorvelApp/1.2.0\"}");
  // Names are looked up in their exact spelling, and other headers the transport sends are
  // ignored. A missing header reads as an empty string and fails its comparison.
  std::map<std::string, std::string> headers;
  for (const auto& h : r["headers"]) headers[h[0].get<std::string>()] = h[1].get<std::string>();
  EXPECT_EQ(headers["Accept"], "application/json");
  EXPECT_EQ(headers["Authorization"], "Bearer qvagent.c.a.s");
  EXPECT_EQ(headers["Content-Type"], "application/json");
}

TEST_F(ApiServerTest, StalledBodyTimesOutWithinTheLimit) {
  // The stall of 40 seconds outlasts the client's 25, and it comes after part of the body, so a
  // limit on the wait for the first byte alone would not be enough.
  writeRoutes({{"routes",
                {{"/stall",
                  {{"headers", {{"Content-Type", "application/json"}}},
                   {"body", "{\"accepted\":true}"},
                   {"bodyFirst", 5},
                   {"stallSeconds", 40}}}}}});
  QuorvelApi api(origin(port));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(messageOf([&] { api.request("GET", "/stall"); }),
            "Serwer nie odpowiedział. Dane formularza zostały zachowane.");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the call ran to its limit and did not end on some earlier error,
  // with 100 ms of slack. The upper one allows a second for the time-out to be noticed and
  // reported.
  EXPECT_GE(elapsed, std::chrono::milliseconds(24900));
  EXPECT_LT(elapsed, std::chrono::seconds(26));
  api.close();
}

TEST_F(ApiServerTest, ConnectionFailures) {
  {
    // Each block has a client of its own, which its destructor closes before the next block
    // starts.
    QuorvelApi api(origin(std::atoi(std::getenv("QUORVEL_TEST_REFUSED_PORT"))));
    EXPECT_EQ(messageOf([&] { api.request("GET", "/x"); }),
              "Brak połączenia z serwerem. Spróbuj ponownie.");
  }
  {
    QuorvelApi api(origin(std::atoi(std::getenv("QUORVEL_TEST_UNTRUSTED_PORT"))));
    // The failure has to arrive as HttpFailure. The ApiException branch is there to print the
    // sentence if the failure was mapped after all.
    try {
      api.request("GET", "/x");
      ADD_FAILURE() << "untrusted certificate accepted";
    } catch (const ApiException& e) {
      ADD_FAILURE() << "mapped to a sentence: " << e.userMessage;
    } catch (const HttpFailure& e) {
      EXPECT_EQ(e.kind, HttpFailure::Kind::Tls) << e.what();
    }
  }
  {
    // The connection ends after 10 of the 100 body bytes.
    writeRoutes({{"routes", {{"/cut", {{"body", std::string(100, 'x')}, {"closeAfter", 10}}}}}});
    QuorvelApi api(origin(port));
    const std::string m = messageOf([&] { api.request("GET", "/cut"); });
    // A cut connection may be reported as a socket failure or as a protocol one, so either
    // sentence will do.
    EXPECT_TRUE(m == "Nie udało się połączyć z serwerem. Sprawdź adres i certyfikat." ||
                m == "Brak połączenia z serwerem. Spróbuj ponownie.")
        << m;
  }
}

// An answer body longer than the bound is a protocol failure, whether its
// length is declared or not, and the client stops reading it there: each long
// answer stalls after the bound, so a client that read on would time out.
TEST_F(ApiServerTest, AnswerBodiesAreBounded) {
  const std::string client = "Nie udało się połączyć z serwerem. Sprawdź adres i certyfikat.";
  const std::size_t over = kMaxAnswerBytes + 1;
  // The opening {"detail":" takes 11 characters and the closing "} takes 2, so 13 fewer x's make
  // the body exactly kMaxAnswerBytes long, the largest size that must still be accepted.
  const std::string atBound =
      "{\"detail\":\"" + std::string(kMaxAnswerBytes - 13, 'x') + "\"}";
  ASSERT_EQ(atBound.size(), kMaxAnswerBytes);
  // The routes at the bound answer 422 so that their "detail" comes back as the exception message,
  // which lets the test see that the whole body arrived.
  writeRoutes({{"routes",
                {{"/declared-over",
                  {{"headers", {{"Content-Length", std::to_string(over)}}}, {"stallSeconds", 40}}},
                 {"/undeclared-over",
                  {{"noLength", true},
                   {"body", "x"},
                   {"repeat", over},
                   {"bodyFirst", over},
                   {"stallSeconds", 40}}},
                 {"/declared-at-bound",
                  {{"status", 422},
                   {"headers", {{"Content-Type", "application/json"}}},
                   {"body", atBound}}},
                 {"/undeclared-at-bound",
                  {{"status", 422},
                   {"noLength", true},
                   {"headers", {{"Content-Type", "application/json"}}},
                   {"body", atBound}}}}}});
  const std::string whole(kMaxAnswerBytes - 13, 'x');
  const struct {
    const char* path;
    // Refers to client or whole above, which avoids copying the long text; both outlive the table.
    const std::string& expected;
  } cases[] = {
      {"/declared-over", client},
      {"/undeclared-over", client},
      {"/declared-at-bound", whole},
      {"/undeclared-at-bound", whole},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    QuorvelApi api(origin(port));
    const auto start = std::chrono::steady_clock::now();
    const std::string message = messageOf([&] { api.request("GET", c.path); });
    // EXPECT_EQ would print both strings in full, and they can be nearly kMaxAnswerBytes long, so
    // a failure shows just the first 80 characters.
    EXPECT_TRUE(message == c.expected) << message.substr(0, 80);
    // Twenty seconds is less than both the 25-second limit and the 40-second stall, so a refusal
    // in that time comes from the bound and not from waiting.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    api.close();
  }
}
#endif

}  // namespace
}  // namespace quorvel
