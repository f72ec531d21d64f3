/*
 * Exercises channels, method results, plug-in registrars and posted tasks against a real
 * HeadlessEngine. The main thread plays the engine's thread: a blocking call has to come from a
 * worker while the main thread pumps, and a callback call made on the main thread completes only
 * in a later pump. The tests check that a call gets one answer, that handlers run on the main
 * thread, and what happens to calls and plug-ins at shutdown.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "common/errors.h"
#include "engine/testing/engine_test_support.h"
#include "quorvel/engine/client.h"

namespace quorvel::engine {
namespace {

using testing::pumpUntil;

// gtest builds a new fixture for every test, so each starts with its own host and handlers set in
// one test cannot answer in another.
class MessengerTest : public ::testing::Test {
 protected:
  // Runs `work` on another thread while the main thread serves calls.
  void onWorker(const std::function<void()>& work) {
    // A fatal assertion returns only from this helper, so the test body goes on after a timeout
    // and its later expectations still run.
    ASSERT_TRUE(testing::onWorker(engine(), work, std::chrono::seconds(20)));
  }

  Engine engine() { return host.engine(); }
  // Returns a temporary on purpose: handlers are registered under the channel name with the
  // messenger and do not need the MethodChannel object.
  MethodChannel channel(const std::string& name) { return MethodChannel(engine().messenger(), name); }

  HeadlessEngine host;
};

TEST_F(MessengerTest, UnknownChannelAnswersNotImplemented) {
  // Starts as a success so that the expectation below can pass only if the call really overwrote
  // it.
  MethodReply fromWorker = MethodReply::success();
  onWorker([&] { fromWorker = channel("nobody").invokeMethodAndWait("anything", 1); });
  EXPECT_TRUE(fromWorker.isNotImplemented());

  std::optional<MethodReply> fromMain;
  channel("nobody").invokeMethod("anything", {}, [&](MethodReply r) { fromMain = r; });
  ASSERT_TRUE(pumpUntil(engine(), [&] { return fromMain.has_value(); }));
  EXPECT_TRUE(fromMain->isNotImplemented());
  // The blocking path refuses to run here, since the thread that would wait is the one that has to
  // deliver the reply.
  EXPECT_THROW(invokeJsonAndWait(channel("nobody"), "x"), std::logic_error);  // main thread
}

TEST_F(MessengerTest, CallsFromManyThreadsEachGetTheirOwnReplyOnTheMainThread) {
  const auto mainThread = std::this_thread::get_id();
  std::atomic<int> offMain{0};
  channel("echo").setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> r) {
    if (std::this_thread::get_id() != mainThread) ++offMain;
    // Echoes method and arguments back, so a reply that reached the wrong caller would show up as
    // a mismatch.
    r->success(CodecMap{{"method", call.method}, {"arguments", call.arguments}});
  });

  constexpr int kThreads = 8, kCalls = 40;
  std::atomic<int> wrong{0}, finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      MethodChannel echo(engine().messenger(), "echo");
      for (int i = 0; i < kCalls; ++i) {
        std::string method = "m";
        method += std::to_string(t);  // (GCC 12 warns falsely on "m" + ...)
        // Thread 3 on its sixth call sends "m3" with [3, 5]; no other of the 320 calls uses that
        // pair, so crossed replies cannot go unnoticed.
        const MethodReply reply = echo.invokeMethodAndWait(method, CodecList{t, i});
        const CodecValue expected = CodecMap{{"method", method}, {"arguments", CodecList{t, i}}};
        if (!reply.isSuccess() || reply.value != expected) ++wrong;
      }
      // Counted after the last reply, which tells the main thread when it may stop pumping.
      ++finished;
    });
  }
  const bool done = pumpUntil(engine(), [&] { return finished == kThreads; });
  // Joined before the assertion: a fatal failure returns at once, and destroying a joinable
  // std::thread terminates the process.
  for (auto& t : threads) t.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(offMain, 0);
}

TEST_F(MessengerTest, MainThreadCallIsAnsweredLaterThroughItsCallback) {
  bool handled = false;
  channel("c").setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> r) {
    handled = true;
    r->success("ok");
  });
  std::optional<MethodReply> reply;
  bool callbackOnMain = false;
  channel("c").invokeMethod("m", {}, [&](MethodReply r) {
    callbackOnMain = engine().isMainThread();
    reply = r;
  });
  EXPECT_FALSE(handled);  // never inside the caller's own call
  ASSERT_TRUE(pumpUntil(engine(), [&] { return reply.has_value(); }));
  EXPECT_EQ(reply->value, CodecValue("ok"));
  EXPECT_TRUE(callbackOnMain);
}

TEST_F(MessengerTest, ResultsAnswerOnceWhenDroppedOrHeldOrAnsweredElsewhere) {
  std::unique_ptr<MethodResult> held;
  channel("c").setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> r) {
    // Returning destroys the result unanswered, and its destructor sends "not implemented". The
    // throw below ends the same way, as unwinding destroys the result before the exception is
    // swallowed in the messenger's dispatch.
    if (call.method == "drop") return;
    if (call.method == "hold") held = std::move(r);
    // The result moves into the worker, so the handler returns with the call still open and the
    // answer comes from another thread.
    if (call.method == "thread") std::thread([r = std::move(r)] { r->error("E", "from a worker"); }).detach();
    if (call.method == "throw") throw std::runtime_error("handler failure");
  });

  std::vector<MethodReply> replies;
  auto collect = [&](MethodReply r) {
    EXPECT_TRUE(engine().isMainThread());
    replies.push_back(r);
  };
  channel("c").invokeMethod("drop", {}, collect);
  channel("c").invokeMethod("throw", {}, collect);
  channel("c").invokeMethod("thread", {}, collect);
  channel("c").invokeMethod("hold", {}, collect);
  // Three replies are all that can arrive yet: "hold" stays open until its result is used below.
  // That also fixes the order, with the worker's reply third and the held one fourth.
  ASSERT_TRUE(pumpUntil(engine(), [&] { return replies.size() == 3 && held; }));
  held->success(5);
  ASSERT_TRUE(pumpUntil(engine(), [&] { return replies.size() == 4; }));
  EXPECT_TRUE(replies[0].isNotImplemented());
  EXPECT_TRUE(replies[1].isNotImplemented());
  EXPECT_EQ(replies[2], MethodReply::error("E", "from a worker"));
  EXPECT_EQ(replies[3], MethodReply::success(5));
  // Gives a stray second answer time to arrive before the count is checked again.
  engine().pumpTasks(20);
  EXPECT_EQ(replies.size(), 4u);
}

TEST(MethodResultTest, SecondAnswerIsIgnoredAndAssertsInDebugBuilds) {
  std::vector<MethodReply> got;
  {
    MethodResult result([&](MethodReply r) { got.push_back(r); });
    result.success(1);
    // In debug builds the second answer hits the assert in a child process, leaving this one
    // untouched. With NDEBUG the statement runs right here and is ignored. Either way the sink has
    // been called once.
    EXPECT_DEBUG_DEATH(result.error("late"), "answered twice");
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], MethodReply::success(1));

  got.clear();
  { MethodResult dropped([&](MethodReply r) { got.push_back(r); }); }
  // The block above destroys a result nobody answered, so the one reply comes from the destructor.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].isNotImplemented());
}

TEST_F(MessengerTest, HandlerOutlivesItsChannelObjectUntilReplacedOrRemoved) {
  {
    // The temporary channel is gone by the end of this block, yet the call below must still find
    // the handler.
    channel("c").setMethodCallHandler(
        [](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success("first"); });
  }
  MethodReply reply;
  onWorker([&] { reply = channel("c").invokeMethodAndWait("m"); });
  EXPECT_EQ(reply.value, CodecValue("first"));

  channel("c").setMethodCallHandler(
      [](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success("second"); });
  onWorker([&] { reply = channel("c").invokeMethodAndWait("m"); });
  EXPECT_EQ(reply.value, CodecValue("second"));

  // A null handler unregisters the name, so it behaves like a channel that never had one.
  channel("c").setMethodCallHandler(nullptr);
  onWorker([&] { reply = channel("c").invokeMethodAndWait("m"); });
  EXPECT_TRUE(reply.isNotImplemented());
}

TEST_F(MessengerTest, ErrorRepliesAndMalformedMessages) {
  channel("c").setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> r) {
    r->error("bad_argument", "zły argument", call.arguments);
  });
  Json caught;
  onWorker([&] {
    try {
      // The error's code, text and details must all survive the trip, including non-ASCII text and
      // the arguments handed back as details.
      invokeJsonAndWait(channel("c"), "m", Json{{"x", 1}});
    } catch (const ChannelError& e) {
      caught = Json{e.code, e.message, e.details};
    }
  });
  EXPECT_EQ(caught, Json({"bad_argument", "zły argument", {{"x", 1}}}));

  std::optional<MethodReply> reply;
  const Bytes garbage{0xFF};
  // Goes through the raw messenger because MethodChannel would encode a valid call. 0xFF announces
  // a further length byte that is not there, so decoding fails as truncated and the channel
  // answers with an error instead of running the handler.
  engine().messenger().send("c", garbage, [&](ByteView bytes) {
    reply = StandardMethodCodec::instance().decodeReply(bytes);
  });
  ASSERT_TRUE(pumpUntil(engine(), [&] { return reply.has_value(); }));
  EXPECT_EQ(reply->errorCode, "malformed_call");
}

TEST(EngineShutdownTest, ChannelsGoFirstThenRegistrarsLastMadeFirst) {
  std::vector<std::string> order;
  struct Recorder : Plugin {
    Recorder(std::vector<std::string>& order, std::string name, Messenger messenger)
        : order(order), name(std::move(name)), messenger(messenger) {}
    ~Recorder() override {
      // By now no channel answers any more.
      std::optional<bool> notImplemented;
      // The callback writes to a local, so the test counts on the answer coming before this
      // destructor ends.
      MethodChannel(messenger, "a").invokeMethod("m", {}, [&](MethodReply r) {
        notImplemented = r.isNotImplemented();
      });
      // An optional left empty does not equal true, so a missing answer is recorded as "channels
      // live" and fails the test.
      order.push_back(name + (notImplemented == true ? " (channels gone)" : " (channels live)"));
    }
    std::vector<std::string>& order;
    std::string name;
    Messenger messenger;
  };

  // Declared outside the block, like order, because both are written while the host is being
  // destroyed.
  std::optional<MethodReply> inFlight;
  {
    HeadlessEngine host;
    Engine engine = host.engine();
    for (const char* name : {"first", "second"}) {
      PluginRegistrar& registrar = engine.pluginRegistrar(name);
      // Plug-ins leave in reverse order of adding, and so do the registrars: adding first.1,
      // first.2, second.1, second.2 must give second.2, second.1, first.2, first.1.
      registrar.addPlugin(std::make_unique<Recorder>(order, std::string(name) + ".1", engine.messenger()));
      registrar.addPlugin(std::make_unique<Recorder>(order, std::string(name) + ".2", engine.messenger()));
    }
    EXPECT_EQ(&engine.pluginRegistrar("first"), &PluginRegistrar::forHandle(engine.registrar("first")));
    MethodChannel(engine.messenger(), "a").setMethodCallHandler(
        [](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success(); });
    // A call made but not yet handled when the engine goes.
    MethodChannel(engine.messenger(), "a").invokeMethod("m", {}, [&](MethodReply r) { inFlight = r; });
  }
  ASSERT_TRUE(inFlight.has_value());
  EXPECT_TRUE(inFlight->isNotImplemented());
  EXPECT_EQ(order, (std::vector<std::string>{"second.2 (channels gone)", "second.1 (channels gone)",
                                             "first.2 (channels gone)", "first.1 (channels gone)"}));
}

TEST(EngineTest, PostedTasksRunOnTheMainThreadInOrder) {
  HeadlessEngine host;
  Engine engine = host.engine();
  std::vector<int> ran;
  // The worker is joined before any pumping, so all 100 posts have been made by then. The vector
  // needs no lock, as only tasks on the main thread touch it.
  std::thread([&] {
    for (int i = 0; i < 100; ++i) engine.postTask([&ran, i] { ran.push_back(i); });
  }).join();
  ASSERT_TRUE(pumpUntil(engine, [&] { return ran.size() == 100; }));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
}

#ifdef _WIN32
// The host runs no engine loop of its own: its plain message loop serves the
// engine's calls and tasks.
TEST(EngineTest, HostMessageLoopServesCallsFromOtherThreads) {
  HeadlessEngine host;
  Engine engine = host.engine();
  MethodChannel(engine.messenger(), "c")
      .setMethodCallHandler([engine](const MethodCall&, std::unique_ptr<MethodResult> r) {
        // The reply itself carries which thread the handler ran on.
        r->success(engine.isMainThread());
      });
  const DWORD mainThread = GetCurrentThreadId();
  MethodReply reply;
  std::thread worker([&] {
    reply = MethodChannel(engine.messenger(), "c").invokeMethodAndWait("m");
    // Posted as a task because PostQuitMessage ends the loop of the thread that calls it, which
    // has to be the main one. It follows the reply, so the loop cannot end before the call is
    // answered.
    engine.postTask([] { PostQuitMessage(0); });
  });
  const UINT_PTR timer = SetTimer(nullptr, 0, 20000, nullptr);  // a bound on a hang
  MSG msg;
  bool timedOut = false;
  // GetMessageW returns 0 for WM_QUIT and -1 on an error; both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // A timer set without a window delivers WM_TIMER with a null window handle, which tells it
    // from a window's timers.
    if (msg.message == WM_TIMER && msg.hwnd == nullptr) {
      timedOut = true;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  KillTimer(nullptr, timer);
  worker.join();
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(GetCurrentThreadId(), mainThread);
  EXPECT_EQ(reply, MethodReply::success(true));
}
#endif

TEST(EngineTest, ExitProcessEndsWithItsCodeFromAnyThread) {
  // The child starts afresh rather than forking a process with live threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Code 7 can come only from exitProcess on the worker; if that call returned, the abort would
  // end the child differently and fail the test.
  EXPECT_EXIT(
      {
        std::thread([] { exitProcess(7); }).join();
        std::abort();
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace quorvel::engine
