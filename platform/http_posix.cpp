// No HTTP client natively: the API logic is tested there through fakes.
#include "platform/http.h"

namespace quorvel {

namespace {

class UnavailableTransport : public HttpTransport {
 public:
  HttpResponse send(const HttpRequest&) override {
    throw HttpFailure(HttpFailure::Kind::Closed, "no HTTP client in this build");
  }
  void close() override {}
};

}  // namespace

std::shared_ptr<HttpTransport> newHttpTransport() {
  return std::make_shared<UnavailableTransport>();
}

}  // namespace quorvel
