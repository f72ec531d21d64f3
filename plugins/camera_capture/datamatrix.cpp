/*
 * Looks for a Data Matrix code in a grey or 32-bit picture with zxing-cpp, or throws when built
 * without it, which callers can find out beforehand.
 */
#include "camera_capture/datamatrix.h"

#include <stdexcept>

#ifdef QUORVEL_HAVE_ZXING
// Texts as UTF-8 std::string in every zxing-cpp version.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#endif

namespace quorvel {

#ifdef QUORVEL_HAVE_ZXING

bool dataMatrixDecoding() { return true; }

std::optional<std::string> decodeDataMatrix(const std::uint8_t* pixels, int width, int height, int stride,
                                            bool bgra) {
  if (!pixels || width <= 0 || height <= 0) return std::nullopt;
  // The stride is in bytes; BGRX means the fourth byte of a pixel is ignored.
  ZXing::ImageView image(pixels, width, height, bgra ? ZXing::ImageFormat::BGRX : ZXing::ImageFormat::Lum, stride);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::DataMatrix);
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  ZXing::Result result = ZXing::ReadBarcode(image, hints);
  if (!result.isValid()) return std::nullopt;
  return result.text();
}

#else

bool dataMatrixDecoding() { return false; }

std::optional<std::string> decodeDataMatrix(const std::uint8_t*, int, int, int, bool) {
  // An exception, because an empty result would read as a picture without a code.
  throw std::logic_error("built without zxing-cpp");
}

#endif

}  // namespace quorvel
