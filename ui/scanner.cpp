#include "ui/scanner.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace quorvel::ui {

using namespace tk;

void ThreadTaskRunner::run(std::function<void()> work, std::function<void(std::exception_ptr)> done) {
  std::thread([work = std::move(work), done = std::move(done), post = postToMain_]() mutable {
    std::exception_ptr failure;
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    post([done = std::move(done), failure] { done(failure); });
  }).detach();
}

int CameraFrame::luminance(int x, int y) const {
  if (format == PixelFormat::luminance8) return pixels[std::size_t(y) * stride + x];
  const std::uint8_t* p = &pixels[std::size_t(y) * stride + std::size_t(x) * 4];
  // B, G, R: the usual integer weights of the grey level.
  return (p[0] * 29 + p[1] * 150 + p[2] * 77) >> 8;
}

std::optional<std::string> scanFrames(const Scanner& scanner, const std::atomic<bool>& stop,
                                      const std::function<void(const CameraFrame&)>& preview) {
  if (!scanner.camera || !scanner.decoder) throw std::runtime_error("no camera scanner in this build");
  std::unique_ptr<FrameSource> source = scanner.camera();
  if (!source) throw std::runtime_error("no camera");
  source->open();
  struct Closer {
    FrameSource& s;
    ~Closer() {
      try {
        s.close();
      } catch (...) {
      }
    }
  } closer{*source};
  while (!stop) {
    std::optional<CameraFrame> frame = source->nextFrame();
    if (!frame || stop) return std::nullopt;
    if (frame->width <= 0 || frame->height <= 0) continue;  // nothing new yet
    if (preview) preview(*frame);
    if (std::optional<std::string> text = scanner.decoder(*frame)) return text;
  }
  return std::nullopt;
}

std::shared_ptr<ScanSession> ScanSession::start(
    std::shared_ptr<TaskRunner> runner, Scanner scanner, std::function<void(std::shared_ptr<const CameraFrame>)> onPreview,
    Done onDone) {
  std::shared_ptr<ScanSession> session(new ScanSession());
  session->onPreview_ = std::move(onPreview);
  session->onDone_ = std::move(onDone);
  auto result = std::make_shared<std::optional<std::string>>();
  TaskRunner& running = *runner;
  running.run(
      [session, scanner = std::move(scanner), result, posting = std::move(runner)] {
        *result = scanFrames(scanner, session->stop_, [&](const CameraFrame& frame) {
          if (session->previewQueued_.exchange(true)) return;
          auto copy = std::make_shared<const CameraFrame>(frame);
          posting->post([session, copy] {
            session->previewQueued_ = false;
            if (!session->finished_ && session->onPreview_) session->onPreview_(copy);
          });
        });
      },
      [session, result](std::exception_ptr failure) { session->finish(std::move(*result), failure); });
  return session;
}

void ScanSession::leave() {
  stop_ = true;
  finish(std::nullopt, nullptr);
}

void ScanSession::cancel() {
  stop_ = true;
  finished_ = true;
  onDone_ = nullptr;
  onPreview_ = nullptr;
}

void ScanSession::finish(std::optional<std::string> text, std::exception_ptr failure) {
  if (finished_) return;
  finished_ = true;
  stop_ = true;
  Done done = std::move(onDone_);
  onDone_ = nullptr;
  onPreview_ = nullptr;
  if (done) done(std::move(text), failure);
}

Size CameraPreview::layout(Element&, const Constraints& c) const {
  double w = c.boundedWidth() ? c.maxWidth : 640;
  double h = c.boundedHeight() ? c.maxHeight : 480;
  return c.constrain({w, h});
}

void CameraPreview::paint(const Element& e, Canvas& canvas) const {
  canvas.fillRect(e.rect, 0xFF000000);
  if (!frame || frame->width <= 0 || frame->height <= 0) return;
  // Fit the picture into the rect, keeping its proportions, in blocks
  // of about 6 logical pixels.
  double scale = std::min(e.rect.width / frame->width, e.rect.height / frame->height);
  double w = frame->width * scale, h = frame->height * scale;
  double x0 = e.rect.x + (e.rect.width - w) / 2, y0 = e.rect.y + (e.rect.height - h) / 2;
  const double block = 6;
  int cols = std::max(1, int(w / block)), rows = std::max(1, int(h / block));
  double bw = w / cols, bh = h / rows;
  for (int r = 0; r < rows; ++r) {
    int sy = std::min(frame->height - 1, int((r + 0.5) * frame->height / rows));
    for (int col = 0; col < cols; ++col) {
      int sx = std::min(frame->width - 1, int((col + 0.5) * frame->width / cols));
      auto g = static_cast<Color>(frame->luminance(sx, sy));
      canvas.fillRect({x0 + col * bw, y0 + r * bh, bw + 0.5, bh + 0.5}, 0xFF000000u | g << 16 | g << 8 | g);
    }
  }
}

WidgetPtr ScannerView::build(BuildContext& context) const {
  const Theme& theme = context.theme();
  return make<Page>(make<AppBar>(make<Text>(kInstruction, theme.text.titleSmall),
                                 Widgets{make<FilledButton>(kLeave, onLeave)}),
                    make<CameraPreview>(frame));
}

}  // namespace quorvel::ui
