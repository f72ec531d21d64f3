// The capacity channel over the engine that runs this application.
#include "agent/quorvel_capacity.h"
#include "common/errors.h"
#include "quorvel/engine/application.h"
#include "quorvel/engine/codec_json.h"
#include "quorvel/engine/method_channel.h"

namespace quorvel {
namespace {

class EngineChannel final : public CapacityChannel {
 public:
  Json invokeMethod(const std::string& method, const Json& arguments) override {
    // Looked up on every call rather than kept, so one channel object can be made before an engine
    // is set, and it throws MissingPlugin whenever none is.
    const engine::Engine running = engine::applicationEngine();
    if (!running) throw MissingPlugin(kCapacityChannelName);
    const engine::MethodChannel channel(running.messenger(), kCapacityChannelName);
    return engine::invokeJsonAndWait(channel, method, arguments);
  }
};

}  // namespace

std::unique_ptr<CapacityChannel> engineCapacityChannel() {
  return std::make_unique<EngineChannel>();
}

}  // namespace quorvel
