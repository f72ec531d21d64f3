// The channel round trip as a plain timer loop, for the Windows build (no
// Google Benchmark there): an application thread calls, the main thread's
// Win32 message loop serves the handler through the engine's message window.
#include <chrono>
#include <cstdio>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "quorvel/engine/client.h"

using namespace quorvel::engine;

int main() {
  HeadlessEngine host;
  Engine engine = host.engine();
  MethodChannel(engine.messenger(), "bench")
      .setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> r) {
        r->success(call.arguments);
      });
  constexpr int kWarmUp = 200, kCalls = 20000;
  double perCallUs = 0;
  std::thread app([&] {
    MethodChannel channel(engine.messenger(), "bench");
    const CodecValue argument = CodecMap{{"includeStorage", true}};
    for (int i = 0; i < kWarmUp; ++i) channel.invokeMethodAndWait("readCapacity", argument);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) channel.invokeMethodAndWait("readCapacity", argument);
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    perCallUs = took.count() / kCalls;
#ifdef _WIN32
    engine.postTask([] { PostQuitMessage(0); });
#endif
  });
#ifdef _WIN32
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
#else
  while (perCallUs == 0) engine.pumpTasks(50);
#endif
  app.join();
  std::printf("channel round trip, application thread -> main thread -> back: %.2f us/call (%d calls)\n",
              perCallUs, kCalls);
  return 0;
}
