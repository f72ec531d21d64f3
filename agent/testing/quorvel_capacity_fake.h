// Test support: a capacity channel that answers from a script of replies and
// records every call.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "agent/quorvel_capacity.h"
#include "common/errors.h"

namespace quorvel::testing {

class FakeCapacityChannel final : public CapacityChannel {
 public:
  using Answer = std::function<Json(const Json& arguments)>;

  // The value that `method` answers with.
  void reply(const std::string& method, Json value) {
    answers_[method] = [value = std::move(value)](const Json&) { return value; };
  }
  // Any behaviour, e.g. throwing ChannelError.
  void answer(const std::string& method, Answer answer) { answers_[method] = std::move(answer); }

  Json invokeMethod(const std::string& method, const Json& arguments) override {
    calls.emplace_back(method, arguments);
    const auto it = answers_.find(method);
    // A method nobody answers is "not implemented", as the engine gives it.
    if (it == answers_.end()) throw MissingPlugin(kCapacityChannelName);
    return it->second(arguments);
  }

  std::vector<std::pair<std::string, Json>> calls;

 private:
  std::map<std::string, Answer> answers_;
};

}  // namespace quorvel::testing
