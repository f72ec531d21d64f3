// The barcode scanner: a full-window camera view with a live preview and a
// way to leave it, fed by a frame source and a Data Matrix decoder; and the
// task runner that moves blocking work off the main thread.
//
// Threads: the widgets, ScanSession's methods and every callback it makes
// belong to the UI (main) thread; the frame source and the decoder run on a
// worker only.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/widgets.h"

namespace quorvel::ui {

// Runs blocking work away from the main thread and brings its end back there.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  // Runs `work` on a worker, then `done` on the main thread with the failure
  // `work` threw (null when it returned).
  virtual void run(std::function<void()> work, std::function<void(std::exception_ptr)> done) = 0;
  // Queues `task` for the main thread; callable from any thread.
  virtual void post(std::function<void()> task) = 0;
};

// One detached thread per job; `postToMain` is the engine's main-thread post.
class ThreadTaskRunner final : public TaskRunner {
 public:
  explicit ThreadTaskRunner(std::function<void(std::function<void()>)> postToMain)
      : postToMain_(std::move(postToMain)) {}
  void run(std::function<void()> work, std::function<void(std::exception_ptr)> done) override;
  void post(std::function<void()> task) override { postToMain_(std::move(task)); }

 private:
  std::function<void(std::function<void()>)> postToMain_;
};

enum class PixelFormat { luminance8, bgra32 };

// One camera picture, top row first.
struct CameraFrame {
  int width = 0, height = 0;
  int stride = 0;  // bytes per row
  PixelFormat format = PixelFormat::luminance8;
  std::vector<std::uint8_t> pixels;
  // The grey level (0..255) at a pixel.
  int luminance(int x, int y) const;
};

// Where frames come from: the camera plug-in, or pictures in tests.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Throws when there is no camera or it cannot be opened.
  virtual void open() = 0;
  // Waits for the next frame; none when the source has ended, an empty
  // frame (width 0) when nothing new came within a short wait.
  virtual std::optional<CameraFrame> nextFrame() = 0;
  virtual void close() = 0;
};

// The text of the first Data Matrix code found in a frame, or none.
using FrameDecoder = std::function<std::optional<std::string>(const CameraFrame&)>;

// What a scan needs. Without a camera factory or a decoder (a build without
// zxing-cpp) a scan fails as a camera that cannot be opened does.
struct Scanner {
  std::function<std::unique_ptr<FrameSource>()> camera;
  FrameDecoder decoder;
};

// Blocking: opens the source, decodes frame after frame until one gives a
// text, the source ends (none) or `stop` is set (none), and closes it again
// on every path. `preview` sees each frame before it is decoded.
std::optional<std::string> scanFrames(const Scanner& scanner, const std::atomic<bool>& stop,
                                      const std::function<void(const CameraFrame&)>& preview);

// A scan in progress: scanFrames on a worker, preview frames brought to the
// main thread (one at a time; frames that arrive while one waits are
// dropped), and exactly one completion: the first decoded text, none when the
// person leaves, or the failure.
class ScanSession : public std::enable_shared_from_this<ScanSession> {
 public:
  using Done = std::function<void(std::optional<std::string>, std::exception_ptr)>;
  static std::shared_ptr<ScanSession> start(std::shared_ptr<TaskRunner> runner, Scanner scanner,
                                            std::function<void(std::shared_ptr<const CameraFrame>)> onPreview,
                                            Done onDone);
  // The person leaves: completes at once with none; the worker stops after its current frame.
  void leave();
  // Stops without completing (its owner is going away).
  void cancel();
  bool finished() const { return finished_; }

 private:
  ScanSession() = default;
  void finish(std::optional<std::string> text, std::exception_ptr failure);

  std::atomic<bool> stop_{false};
  std::atomic<bool> previewQueued_{false};
  bool finished_ = false;
  std::function<void(std::shared_ptr<const CameraFrame>)> onPreview_;
  Done onDone_;
};

// Paints a frame scaled to fit, as blocks of grey (the canvas has no bitmaps).
class CameraPreview final : public tk::RenderWidget {
 public:
  explicit CameraPreview(std::shared_ptr<const CameraFrame> frame) : frame(std::move(frame)) {}
  std::shared_ptr<const CameraFrame> frame;
  tk::Size layout(tk::Element& e, const tk::Constraints& c) const override;
  void paint(const tk::Element& e, tk::Canvas& canvas) const override;
};

// The full-window camera view: the live picture, a short instruction and a
// button that leaves it.
class ScannerView final : public tk::StatelessWidget {
 public:
  static constexpr const char* kInstruction = "Skieruj kamerę na kod Data Matrix.";
  static constexpr const char* kLeave = "Anuluj";
  ScannerView(std::shared_ptr<const CameraFrame> frame, std::function<void()> onLeave)
      : frame(std::move(frame)), onLeave(std::move(onLeave)) {}
  std::shared_ptr<const CameraFrame> frame;
  std::function<void()> onLeave;
  tk::WidgetPtr build(tk::BuildContext& context) const override;
};

}  // namespace quorvel::ui
