// The camera channel: the plug-in's answers, and pictures travelling from a
// camera through the channel to the scanner.
#include "camera_capture/camera_capture_plugin.h"

#include <gtest/gtest.h>


#include "camera_capture/camera_capture_client.h"
#include "camera_capture/datamatrix.h"
#include "common/base64.h"
#include "common/errors.h"
#include "engine/testing/engine_test_support.h"
#include "quorvel/engine/engine.h"

#ifdef QUORVEL_HAVE_ZXING
#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#endif

namespace quorvel_camera {
namespace {

using quorvel::engine::CodecMap;
using quorvel::engine::CodecValue;
using quorvel::engine::MethodCall;
using quorvel::engine::MethodReply;
using quorvel::engine::MethodResult;

// A camera that shows the same pictures over and over.
class StillCamera final : public CameraDevice {
 public:
  // The counter belongs to the test and must outlive the camera; the plug-in owns the camera, so
  // the test cannot ask it directly.
  StillCamera(std::vector<GreyFrame> frames, bool fails, int* opens)
      : frames_(std::move(frames)), fails_(fails), opens_(opens) {}
  void open() override {
    if (fails_) throw std::runtime_error("no video capture device");
    ++*opens_;
  }
  std::optional<GreyFrame> takeFrame() override {
    // Every other call finds nothing new, as a real camera between pictures.
    if (frames_.empty() || (calls_++ % 2)) return std::nullopt;
    // Wraps around: with two pictures, calls 0, 2 and 4 give the first, the second and the first
    // again.
    return frames_[next_++ % frames_.size()];
  }
  void close() override {}

 private:
  std::vector<GreyFrame> frames_;
  bool fails_;
  int* opens_;
  std::size_t next_ = 0;
  int calls_ = 0;
};

// One even level everywhere, so such a picture holds no code to find.
GreyFrame grey(int width, int height, std::uint8_t level) {
  return {width, height, std::vector<std::uint8_t>(std::size_t(width) * height, level)};
}

MethodReply answer(CameraCapturePlugin& plugin, const std::string& method) {
  return quorvel::engine::testing::replyTo(plugin, method);
}

// Walks through the life of a device without an engine: "frame" is refused before the open and
// after the close, and an unknown method is reported as not implemented.
TEST(CameraCapturePlugin, OpensReadsAndClosesTheCamera) {
  int opens = 0;
  CameraCapturePlugin plugin([&] {
    return std::make_unique<StillCamera>(std::vector<GreyFrame>{grey(2, 2, 7)}, false, &opens);
  });
  EXPECT_EQ(answer(plugin, "frame").errorCode, "camera_closed");
  EXPECT_EQ(answer(plugin, "open"), MethodReply::success());
  EXPECT_EQ(opens, 1);
  // Four bytes of 7, which base64 turns into "BwcHBw==".
  EXPECT_EQ(answer(plugin, "frame"),
            MethodReply::success(CodecMap{{"width", 2}, {"height", 2}, {"pixels", quorvel::base64Encode(grey(2, 2, 7).pixels)}}));
  // The still camera's second call has nothing new, which must come back as a success without a
  // value, not as an error.
  EXPECT_EQ(answer(plugin, "frame"), MethodReply::success());
  EXPECT_EQ(answer(plugin, "close"), MethodReply::success());
  EXPECT_EQ(answer(plugin, "frame").errorCode, "camera_closed");
  EXPECT_TRUE(answer(plugin, "zoom").isNotImplemented());
}

// A device that throws in open() and a null factory must look the same to the caller. The failed
// device must not be kept either, so "frame" still says closed.
TEST(CameraCapturePlugin, NoCameraFailsTheOpen) {
  int opens = 0;
  CameraCapturePlugin failing([&] { return std::make_unique<StillCamera>(std::vector<GreyFrame>{}, true, &opens); });
  EXPECT_EQ(answer(failing, "open").errorCode, "camera_unavailable");
  EXPECT_EQ(answer(failing, "frame").errorCode, "camera_closed");
  CameraCapturePlugin none(nullptr);
  EXPECT_EQ(answer(none, "open").errorCode, "camera_unavailable");
}

// Runs the plug-in on a headless engine, so calls pass through the messenger and the codec. Camera
// calls belong inside onWorker(), because ChannelCamera blocks until the engine answers.
class CameraThroughTheChannel : public ::testing::Test {
 protected:
  void registerCamera(CameraFactory factory) {
    CameraCapturePlugin::registerWith(host.engine().pluginRegistrar("CameraCapturePlugin"), std::move(factory));
  }
  void onWorker(const std::function<void()>& work) { quorvel::engine::testing::onWorker(host.engine(), work); }
  quorvel::engine::HeadlessEngine host;
};

// Passes the frame's own stride and format on, so it suits grey and BGRA pictures alike.
std::optional<std::string> decodeFrame(const quorvel::ui::CameraFrame& f) {
  return quorvel::decodeDataMatrix(f.pixels.data(), f.width, f.height, f.stride,
                                   f.format == quorvel::ui::PixelFormat::bgra32);
}

TEST_F(CameraThroughTheChannel, PicturesReachTheScanner) {
  std::vector<GreyFrame> pictures{grey(64, 48, 200)};
#ifdef QUORVEL_HAVE_ZXING
  ZXing::BitMatrix bits = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::DataMatrix).encode(std::string("QV-ABCD-EFGH-JKLM"), 0, 0);
  // Four pixels per module and a 20-pixel light border on each side. Module (1, 0) covers columns
  // 24 to 27 and rows 20 to 23.
  GreyFrame code = grey(bits.width() * 4 + 40, bits.height() * 4 + 40, 220);
  for (int y = 0; y < bits.height() * 4; ++y)
    for (int x = 0; x < bits.width() * 4; ++x)
      if (bits.get(x / 4, y / 4)) code.pixels[std::size_t(y + 20) * code.width + x + 20] = 25;
  pictures.push_back(code);
#endif
  int opens = 0;
  registerCamera([&] { return std::make_unique<StillCamera>(pictures, false, &opens); });
  std::optional<std::string> text;
  std::vector<int> widths;
  onWorker([&] {
    std::atomic<bool> stop{false};
    // The short poll matters because the still camera has nothing new at every other call, and
    // each time the client sleeps that long.
    quorvel::ui::Scanner scanner{[&] { return std::make_unique<ChannelCamera>(host.engine().messenger(), std::chrono::milliseconds(1)); },
                                 [&](const quorvel::ui::CameraFrame& f) -> std::optional<std::string> {
                                   widths.push_back(f.width);
                                   if (!quorvel::dataMatrixDecoding()) {
                                     // Any pixel would do, as the picture is evenly 200; this
                                     // shows that the level survived base64 and the channel.
                                     EXPECT_EQ(f.luminance(5, 5), 200);
                                     return "gray";
                                   }
                                   return decodeFrame(f);
                                 }};
    text = quorvel::ui::scanFrames(scanner, stop, nullptr);
  });
  EXPECT_EQ(opens, 1);
  ASSERT_TRUE(text);
  if (quorvel::dataMatrixDecoding()) {
    EXPECT_EQ(*text, "QV-ABCD-EFGH-JKLM");
    // Between the two pictures nextFrame() returns an empty frame. The count is 2 only if the scan
    // keeps that one from the decoder.
    EXPECT_EQ(widths.size(), 2u);
  } else {
    EXPECT_EQ(widths, std::vector<int>{64});
  }
}

// The failure in the device must reach the client as a ChannelError that still carries the
// plug-in's error code.
TEST_F(CameraThroughTheChannel, ACameraThatCannotOpenFailsTheScan) {
#ifdef _WIN32
  // The real one: there is no camera under Wine.
  registerCamera(mediaFoundationCamera);
#else
  int opens = 0;
  registerCamera([&] { return std::make_unique<StillCamera>(std::vector<GreyFrame>{}, true, &opens); });
#endif
  bool failed = false, opened = false;
  onWorker([&] {
    ChannelCamera camera(host.engine().messenger());
    try {
      camera.open();
      opened = true;
      camera.close();
    } catch (const quorvel::ChannelError& e) {
      failed = e.code == "camera_unavailable";
    }
  });
  // A real device may be present where the Media Foundation camera is used, so a successful open
  // skips the test rather than failing it.
  if (opened) GTEST_SKIP() << "this machine has a camera";
  EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace quorvel_camera
