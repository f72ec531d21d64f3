// Data Matrix pictures through the scanner's frame path to the registration code.
#include "camera_capture/datamatrix.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "agent/api.h"
#include "ui/scanner.h"

#ifdef QUORVEL_HAVE_ZXING
// Texts as UTF-8 std::string in every zxing-cpp version.
#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#endif

namespace quorvel {
namespace {

using ui::CameraFrame;
using ui::PixelFormat;

// Hands out each frame once and then nothing, which marks the end of the source. An empty frame
// would instead mean that more may follow.
class Pictures final : public ui::FrameSource {
 public:
  explicit Pictures(std::vector<CameraFrame> frames) : frames_(std::move(frames)) {}
  void open() override {}
  std::optional<CameraFrame> nextFrame() override {
    if (next_ == frames_.size()) return std::nullopt;
    return frames_[next_++];
  }
  void close() override { ++closed; }
  int closed = 0;

 private:
  std::vector<CameraFrame> frames_;
  std::size_t next_ = 0;
};

std::optional<std::string> decodeFrame(const CameraFrame& f) {
  return decodeDataMatrix(f.pixels.data(), f.width, f.height, f.stride, f.format == PixelFormat::bgra32);
}

// Fills every byte with 235, the fourth one of BGRA included. At 320 by 240 that format has a
// stride of 1280 and 307200 bytes in all.
CameraFrame plain(int width, int height, PixelFormat format) {
  CameraFrame f;
  f.width = width;
  f.height = height;
  f.format = format;
  f.stride = width * (format == PixelFormat::bgra32 ? 4 : 1);
  f.pixels.assign(std::size_t(f.stride) * height, 235);
  return f;
}

// Runs the frames through the scanner's own loop. The factory copies them, so each source it makes
// starts at the first frame.
std::optional<std::string> scan(std::vector<CameraFrame> frames) {
  std::atomic<bool> stop{false};
  ui::Scanner scanner{[frames] { return std::make_unique<Pictures>(frames); }, decodeFrame};
  return ui::scanFrames(scanner, stop, nullptr);
}

#ifdef QUORVEL_HAVE_ZXING
// A printed code as a camera would see it: grey paper, dark modules of
// `module` pixels, placed off-centre in a larger picture.
CameraFrame printed(const std::string& text, PixelFormat format, int module) {
  // The writer adds no margin, because the larger picture around the code supplies the light
  // border a reader needs.
  ZXing::BitMatrix bits = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::DataMatrix).setMargin(0).encode(text, 0, 0);
  // The code starts at column 80 and row 50, which leaves 60 pixels free on the right and 40
  // below.
  CameraFrame f = plain(bits.width() * module + 140, bits.height() * module + 90, format);
  int bytes = format == PixelFormat::bgra32 ? 4 : 1;
  for (int y = 0; y < bits.height() * module; ++y)
    for (int x = 0; x < bits.width() * module; ++x)
      if (bits.get(x / module, y / module))
        for (int b = 0; b < bytes; ++b)
          f.pixels[std::size_t(y + 50) * f.stride + std::size_t(x + 80) * bytes + b] = b == 3 ? 255 : 30;
  return f;
}
#endif

TEST(DataMatrixScan, RegistrationCodeDecodesToTheCanonicalCode) {
#ifndef QUORVEL_HAVE_ZXING
  GTEST_SKIP() << "built without zxing-cpp";
#else
  // The spellings differ in case, separators and the QV prefix. Decoding must return each as
  // printed, and only normalizeCode() brings them to the same code.
  struct Case {
    std::string printedText;
    PixelFormat format;
    int module;
  } cases[] = {
      {"abcd efgh jklm", PixelFormat::luminance8, 4},
      {"QV-ABCD-EFGH-JKLM", PixelFormat::bgra32, 3},
      {"qv abcd-efgh-jklm", PixelFormat::bgra32, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printedText);
    // An empty picture first: the scan keeps going until a frame has a code.
    auto text = scan({plain(320, 240, c.format), printed(c.printedText, c.format, c.module)});
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.printedText);
    EXPECT_EQ(normalizeCode(*text), "QVABCDEFGHJKLM");
  }
#endif
}

// When the source runs dry the result is empty, not an error. The null picture must be turned away
// before the decoder reads any pixels.
TEST(DataMatrixScan, PicturesWithoutACodeEndWithNone) {
  // Without the library decodeDataMatrix() throws, so neither expectation could hold.
  if (!dataMatrixDecoding()) GTEST_SKIP() << "built without zxing-cpp";
  EXPECT_FALSE(scan({plain(320, 240, PixelFormat::luminance8), plain(64, 48, PixelFormat::bgra32)}));
  EXPECT_FALSE(decodeDataMatrix(nullptr, 0, 0, 0, false));
}

// The two exceptions are unrelated types: the decoder itself reports a logic_error, while a scan
// given no decoder function must fail with a runtime_error.
TEST(DataMatrixScan, WithoutZxingTheScanFailsLikeAMissingCamera) {
  if (dataMatrixDecoding()) GTEST_SKIP() << "built with zxing-cpp";
  CameraFrame f = plain(8, 8, PixelFormat::luminance8);
  EXPECT_THROW(decodeDataMatrix(f.pixels.data(), 8, 8, 8, false), std::logic_error);
  std::atomic<bool> stop{false};
  ui::Scanner scanner{[f] { return std::make_unique<Pictures>(std::vector<CameraFrame>{f}); }, nullptr};
  EXPECT_THROW(ui::scanFrames(scanner, stop, nullptr), std::runtime_error);
}

}  // namespace
}  // namespace quorvel
