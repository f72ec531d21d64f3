// Builds without the engine's client layer: nothing answers the channel.
#include "agent/quorvel_capacity.h"
#include "common/errors.h"

namespace quorvel {
namespace {

class UnpluggedChannel final : public CapacityChannel {
 public:
  Json invokeMethod(const std::string&, const Json&) override {
    throw MissingPlugin(kCapacityChannelName);
  }
};

}  // namespace

std::unique_ptr<CapacityChannel> engineCapacityChannel() {
  return std::make_unique<UnpluggedChannel>();
}

}  // namespace quorvel
