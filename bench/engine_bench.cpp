// Channel round trip from an application thread to a main-thread handler
// and back, and the standard method codec on a reply the size of a capacity
// reading (five keys, 26 disks).
#include <benchmark/benchmark.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "quorvel/engine/client.h"

namespace {

using namespace quorvel::engine;

// An engine whose main thread serves calls until stopped; the benchmark's
// own thread plays the application thread.
class ServingEngine {
 public:
  ServingEngine() {
    std::promise<Engine> ready;
    auto future = ready.get_future();
    main_ = std::thread([this, &ready] {
      HeadlessEngine host;
      MethodChannel(host.engine().messenger(), "bench")
          .setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> r) {
            r->success(call.arguments);
          });
      ready.set_value(host.engine());
      while (!stop_) host.engine().pumpTasks(50);
    });
    engine_ = future.get();
  }
  ~ServingEngine() {
    stop_ = true;
    main_.join();
  }
  Engine engine() const { return engine_; }

 private:
  std::atomic<bool> stop_{false};
  std::thread main_;
  Engine engine_;
};

void BM_ChannelRoundTrip(benchmark::State& state) {
  ServingEngine serving;
  MethodChannel channel(serving.engine().messenger(), "bench");
  const CodecValue argument = CodecMap{{"includeStorage", true}};
  for (auto _ : state) {
    MethodReply reply = channel.invokeMethodAndWait("readCapacity", argument);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_ChannelRoundTrip)->UseRealTime();

CodecValue capacityReply() {
  CodecList disks;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    disks.push_back(CodecMap{{"name", std::string(1, letter) + ":\\"},
                             {"totalBytes", CodecValue::int64(1000204886016ll)},
                             {"freeBytes", CodecValue::int64(412316860416ll)}});
  }
  return CodecMap{{"memoryBytes", CodecValue::int64(17179869184ll)},
                  {"freeMemoryBytes", CodecValue::int64(8589934592ll)},
                  {"power", CodecMap{{"batteryPercent", 87}, {"charging", false},
                                     {"powerSaving", false}}},
                  {"disks", disks},
                  {"systemDrive", "C:\\"}};
}

void BM_EncodeCapacityReply(benchmark::State& state) {
  const CodecValue reply = capacityReply();
  const StandardMethodCodec& codec = StandardMethodCodec::instance();
  for (auto _ : state) {
    Bytes bytes = codec.encodeSuccess(reply);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(codec.encodeSuccess(reply).size());
}
BENCHMARK(BM_EncodeCapacityReply);

void BM_DecodeCapacityReply(benchmark::State& state) {
  const StandardMethodCodec& codec = StandardMethodCodec::instance();
  const Bytes bytes = codec.encodeSuccess(capacityReply());
  for (auto _ : state) {
    MethodReply reply = codec.decodeReply(bytes);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_DecodeCapacityReply);

// What the application side does with it: decode, then read it as JSON.
void BM_DecodeCapacityReplyToJson(benchmark::State& state) {
  const StandardMethodCodec& codec = StandardMethodCodec::instance();
  const Bytes bytes = codec.encodeSuccess(capacityReply());
  for (auto _ : state) {
    quorvel::Json json = toJson(codec.decodeReply(bytes).value);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_DecodeCapacityReplyToJson);

}  // namespace

BENCHMARK_MAIN();
