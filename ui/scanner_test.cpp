/*
 * Checks the blocking frame loop, the scan session built on it and the two widgets against
 * scripted pictures, with no camera and no real thread. A Harness builds a Scanner from a list of
 * frames and counts how often its source is opened and closed. Session tests hold the job in a
 * QueuedRunner, so the test decides when the worker's part runs, and what that part posts waits in
 * the app's queue until the Tester pumps. A session test therefore calls runAll() and then pump()
 * before it can see what the job delivered.
 */
#include "ui/scanner.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "toolkit/tester.h"
#include "ui/brand.h"

namespace quorvel::ui {
namespace {

using namespace tk;

// Hands out its frames in order, then reports the end of the source. The counters live outside the
// object because the factory gives it away as a unique_ptr, so it may be gone when the test reads
// them.
class Frames final : public FrameSource {
 public:
  Frames(std::vector<CameraFrame> frames, int* opens, int* closes) : frames_(frames.begin(), frames.end()), opens_(opens), closes_(closes) {}
  void open() override { ++*opens_; }
  std::optional<CameraFrame> nextFrame() override {
    if (frames_.empty()) return std::nullopt;
    CameraFrame f = frames_.front();
    frames_.pop_front();
    return f;
  }
  void close() override { ++*closes_; }

 private:
  std::deque<CameraFrame> frames_;
  int *opens_, *closes_;
};

// One row of equal grey pixels: frame(3, 42) is a 3 × 1 picture that levelDecoder reads as "42".
// Width 0 also gives height 0 and no pixels, the form in which a source says that nothing new
// came.
CameraFrame frame(int width, std::uint8_t level = 100) {
  CameraFrame f;
  f.width = f.stride = width;
  f.height = width ? 1 : 0;
  f.pixels.assign(std::size_t(width), level);
  return f;
}

// The text of a frame is its first pixel's grey level, 0 meaning no code.
std::optional<std::string> levelDecoder(const CameraFrame& f) {
  if (f.luminance(0, 0) == 0) return std::nullopt;
  // Level 255 plays a decoder that breaks, to show that the source is closed when an exception
  // passes through scanFrames.
  if (f.luminance(0, 0) == 255) throw std::runtime_error("decoder failure");
  return std::to_string(f.luminance(0, 0));
}

struct Harness {
  int opens = 0, closes = 0;
  Scanner scanner(std::vector<CameraFrame> frames) {
    // The list is captured by value, so each call of the factory starts again from the first
    // frame. The counters belong to this Harness, which must outlive the Scanner.
    return Scanner{[this, frames] { return std::make_unique<Frames>(frames, &opens, &closes); }, levelDecoder};
  }
};

// In the first case the black frame is previewed without a code, the empty one is passed over, and
// 42 is previewed and ends the scan: 2 previews, and 43 is never reached. The failing case expects
// 1 preview because the preview comes before the decoder.
TEST(ScanFrames, FirstDecodedTextSkippingEmptyFramesAndAlwaysClosing) {
  struct Case {
    const char* name;
    std::vector<CameraFrame> frames;
    std::optional<std::string> text;
    int previews;
    bool throws;
  } cases[] = {
      {"code in the third frame", {frame(3, 0), frame(0), frame(3, 42), frame(3, 43)}, "42", 2, false},
      {"source ends", {frame(3, 0), frame(3, 0)}, std::nullopt, 2, false},
      {"decoder fails", {frame(3, 255)}, std::nullopt, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    std::atomic<bool> stop{false};
    int previews = 0;
    auto run = [&] { return scanFrames(h.scanner(c.frames), stop, [&](const CameraFrame&) { ++previews; }); };
    if (c.throws) {
      EXPECT_THROW(run(), std::runtime_error);
    } else {
      EXPECT_EQ(run(), c.text);
    }
    EXPECT_EQ(previews, c.previews);
    EXPECT_EQ(h.opens, 1);
    EXPECT_EQ(h.closes, 1);
  }
}

TEST(ScanFrames, StopsWhenAskedAndFailsWithoutCameraOrDecoder) {
  Harness h;
  std::atomic<bool> stop{true};
  // With stop set beforehand even a readable frame must give no text, yet the source still has to
  // be closed.
  EXPECT_EQ(scanFrames(h.scanner({frame(3, 42)}), stop, nullptr), std::nullopt);
  EXPECT_EQ(h.closes, 1);
  stop = false;
  EXPECT_THROW(scanFrames(Scanner{}, stop, nullptr), std::runtime_error);
  Scanner noDecoder = h.scanner({frame(3, 42)});
  noDecoder.decoder = nullptr;
  EXPECT_THROW(scanFrames(noDecoder, stop, nullptr), std::runtime_error);
}

// Jobs wait until the test runs them; their ends go to the app's queue.
class QueuedRunner final : public TaskRunner {
 public:
  explicit QueuedRunner(App& app) : app_(app) {}
  void run(std::function<void()> work, std::function<void(std::exception_ptr)> done) override {
    jobs_.emplace_back(std::move(work), std::move(done));
  }
  void post(std::function<void()> task) override { app_.post(std::move(task)); }
  void runAll() {
    while (!jobs_.empty()) {
      // The job is moved out before pop_front() destroys its slot. The loop tests the queue again
      // each time, so a job added by a running one is run too.
      auto [work, done] = std::move(jobs_.front());
      jobs_.pop_front();
      std::exception_ptr failure;
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
      // Posted rather than called, so the end of the job comes after the previews its work has
      // already queued.
      app_.post([done = std::move(done), failure] { done(failure); });
    }
  }

 private:
  App& app_;
  std::deque<std::pair<std::function<void()>, std::function<void(std::exception_ptr)>>> jobs_;
};

struct Outcome {
  int completions = 0;
  std::optional<std::string> text;
  bool failed = false;
  std::vector<int> previewWidths;
};

std::shared_ptr<ScanSession> startSession(const std::shared_ptr<QueuedRunner>& runner, Scanner scanner, Outcome& out) {
  // The callbacks hold `out` by reference, so the Outcome must stay alive until the last pump that
  // can call them.
  return ScanSession::start(
      runner, std::move(scanner), [&out](std::shared_ptr<const CameraFrame> f) { out.previewWidths.push_back(f->width); },
      [&out](std::optional<std::string> text, std::exception_ptr failure) {
        ++out.completions;
        out.text = std::move(text);
        out.failed = failure != nullptr;
      });
}

TEST(ScanSession, PreviewsOneAtATimeThenCompletesOnce) {
  Tester t(make<Application>("scan", QuorvelBrand::theme(), make<SizedBox>(10, 10)));
  auto runner = std::make_shared<QueuedRunner>(t.app());
  Harness h;
  Outcome out;
  // Widths 2, 3 and 4 tell the frames apart in previewWidths, and only the last has a level other
  // than 0.
  auto session = startSession(runner, h.scanner({frame(2, 0), frame(3, 0), frame(4, 7)}), out);
  runner->runAll();
  t.pump();
  // The main thread had not taken the first picture when the next ones came.
  EXPECT_EQ(out.previewWidths, std::vector<int>{2});
  EXPECT_EQ(out.completions, 1);
  EXPECT_EQ(out.text, "7");
  EXPECT_FALSE(out.failed);
  EXPECT_TRUE(session->finished());
}

TEST(ScanSession, LeavingCompletesAtOnceWithNothingAndFailuresPassOn) {
  Tester t(make<Application>("scan", QuorvelBrand::theme(), make<SizedBox>(10, 10)));
  auto runner = std::make_shared<QueuedRunner>(t.app());
  Harness h;
  Outcome left;
  auto session = startSession(runner, h.scanner({frame(3, 9)}), left);
  // The job has not run yet: the completion must come from leave() itself, and the job's later end
  // must not add a second one.
  session->leave();
  EXPECT_EQ(left.completions, 1);
  EXPECT_FALSE(left.text);
  runner->runAll();
  t.pump();
  EXPECT_EQ(left.completions, 1);
  EXPECT_TRUE(left.previewWidths.empty());

  Outcome cancelled;
  auto gone = startSession(runner, h.scanner({frame(3, 9)}), cancelled);
  gone->cancel();
  runner->runAll();
  t.pump();
  EXPECT_EQ(cancelled.completions, 0);

  Outcome failed;
  // The returned pointer is dropped at once, and the failure must still arrive.
  startSession(runner, Scanner{}, failed);
  runner->runAll();
  t.pump();
  EXPECT_EQ(failed.completions, 1);
  EXPECT_TRUE(failed.failed);
}

TEST(CameraPreview, PaintsThePictureAsGreyBlocks) {
  CameraFrame f;
  f.width = 2;
  f.height = 1;
  f.stride = 8;
  f.format = PixelFormat::bgra32;
  // Two pixels of four bytes, blue first and alpha last: black, then white.
  f.pixels = {0, 0, 0, 255, 255, 255, 255, 255};
  auto shared = std::make_shared<const CameraFrame>(f);
  Tester t(make<Application>("scan", QuorvelBrand::theme(),
                             make<Center>(make<SizedBox>(120, 60, make<CameraPreview>(shared)))));
  RecordingCanvas canvas = t.paint();
  int black = 0, white = 0;
  for (const PaintOp& op : canvas.ops) {
    if (op.kind != PaintOp::fillRect) continue;
    if (op.color == 0xFF000000u) ++black;
    if (op.color == 0xFFFFFFFFu) ++white;
  }
  // The background and the dark half, and the light half: 10 × 10 blocks each.
  EXPECT_EQ(white, 100);
  EXPECT_EQ(black, 101);
}

TEST(ScannerView, LeaveButtonLeaves) {
  int left = 0;
  // A null frame is the state before the first picture; instruction and button must be there
  // already.
  Tester t(make<Application>("scan", QuorvelBrand::theme(), make<ScannerView>(nullptr, [&] { ++left; })));
  EXPECT_TRUE(t.hasText(ScannerView::kInstruction));
  t.tapText(ScannerView::kLeave);
  EXPECT_EQ(left, 1);
}

}  // namespace
}  // namespace quorvel::ui
