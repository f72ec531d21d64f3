#include "common/base64.h"

#include "common/errors.h"

namespace quorvel {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(const std::uint8_t* p, std::size_t n, const char* alphabet, bool pad) {
  // Written into a pre-sized buffer: reports are tens of kilobytes.
  const std::size_t full = n / 3, rest = n % 3;
  std::string out(full * 4 + (rest == 0 ? 0 : (pad ? 4 : rest + 1)), '=');
  char* o = out.data();
  std::size_t i = 0;
  for (std::size_t k = 0; k < full; ++k, i += 3) {
    const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    *o++ = alphabet[v >> 18];
    *o++ = alphabet[(v >> 12) & 63];
    *o++ = alphabet[(v >> 6) & 63];
    *o++ = alphabet[v & 63];
  }
  if (rest == 1) {
    const std::uint32_t v = p[i] << 16;
    *o++ = alphabet[v >> 18];
    *o++ = alphabet[(v >> 12) & 63];
  } else if (rest == 2) {
    const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
    *o++ = alphabet[v >> 18];
    *o++ = alphabet[(v >> 12) & 63];
    *o++ = alphabet[(v >> 6) & 63];
  }
  return out;
}

int valueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

const std::uint8_t* bytesOf(std::string_view s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

}  // namespace

std::string base64Encode(const std::uint8_t* data, std::size_t size) {
  return encode(data, size, kStandard, true);
}
std::string base64Encode(const Bytes& b) { return base64Encode(b.data(), b.size()); }
std::string base64Encode(std::string_view b) { return base64Encode(bytesOf(b), b.size()); }

std::string encode64(const std::uint8_t* data, std::size_t size) {
  return encode(data, size, kUrl, false);
}
std::string encode64(const Bytes& b) { return encode64(b.data(), b.size()); }
std::string encode64(std::string_view b) { return encode64(bytesOf(b), b.size()); }

Bytes decode64(std::string_view text) {
  // The text is padded to a multiple of four; "=" already present must be
  // part of that padding ("Zg", "Zg=" and "Zg==" are one text).
  std::size_t body = text.size();
  while (body > 0 && text[body - 1] == '=') --body;
  const std::size_t padding = text.size() - body;
  if (body % 4 == 1) throw FormatFailure("base64 text has an impossible length");
  if (padding > (4 - body % 4) % 4) throw FormatFailure("base64 padding out of place");

  Bytes out;
  out.reserve(body / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < body; ++i) {
    const int v = valueOf(text[i]);
    if (v < 0) throw FormatFailure("invalid base64 character");
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace quorvel
