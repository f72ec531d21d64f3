/*
 * Converts between UTF-8 and UTF-16, measures and cuts texts in UTF-16 units, and lower-cases and
 * trims them. Nearly all of it rests on decodeUtf8, which reads one code point, moves the index
 * and reports ill-formed input; each caller then decides whether to give up, put in U+FFFD or keep
 * the byte. Because a failure moves on by one byte, the loops reach the end on any input. The
 * functions hold no state between calls, except that the non-Windows lower-casing sets the
 * process's character locale once.
 */
#include "common/text.h"

#include <cstdint>
#include <cstring>

#include <clocale>
#include <cwctype>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quorvel {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[i]; returns false on ill-formed input and
// advances i past the bad byte in that case.
bool decodeUtf8(std::string_view text, std::size_t& i, char32_t& cp) {
  // Goes through unsigned char because a plain char may be signed, and bytes from 0x80 up would
  // then compare as negative.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    cp = b0;
    ++i;
    return true;
  }
  int len;
  // The smallest code point that needs this length. It exposes overlong forms: C0 AF decodes to
  // 0x2F, below the 0x80 that two bytes require.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte without a lead byte, or a byte from 0xF8 up, ends here.
    ++i;
    return false;
  }
  // A sequence cut off by the end of the text. Without this check the loop below would read past
  // the end.
  if (i + len > text.size()) {
    ++i;
    return false;
  }
  for (int k = 1; k < len; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      // Skips the lead byte alone, so the byte that broke the sequence is looked at afresh. E2 80
      // 20 thus gives two failures and then a space.
      ++i;
      return false;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Also refuses what the bit patterns let through: ED A0 80 is the surrogate D800, and F4 90 80
  // 80 is 0x110000. On failure cp may already hold partial bits, so callers must not use it.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return false;
  }
  i += len;
  return true;
}

}  // namespace

// Picks the length from the size of cp and checks no upper limit or surrogate range itself. U+0142
// takes two bytes: 0xC0 | 5 and 0x80 | 2, which is C5 82.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // The remaining 20 bits are split in two halves of ten. U+1F600 leaves 0xF600, which gives
    // D83D and DE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Decodes one code point of UTF-16; false for a lone surrogate.
bool decodeUtf16(std::u16string_view text, std::size_t& i, char32_t& cp) {
  // The index moves before any check, so a lone surrogate uses up one unit and the callers' loops
  // go on.
  const char16_t u = text[i++];
  if (u < 0xD800 || u > 0xDFFF) {
    cp = u;
    return true;
  }
  // The second unit is consumed just when it completes the pair; otherwise the next call reads it
  // on its own.
  if (u <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
    cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i++] - 0xDC00);
    return true;
  }
  return false;
}

// Strict decides what ill-formed input does: true ends the conversion with nothing, false puts
// U+FFFD in its place and goes on.
template <bool Strict>
std::optional<std::u16string> toUtf16(std::string_view text) {
  std::u16string out;
  // Enough for the whole result: one to three bytes become one unit, four become two, and a bad
  // byte becomes one U+FFFD.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    if (!decodeUtf8(text, i, cp)) {
      if (Strict) return std::nullopt;
      cp = kReplacement;
    }
    appendUtf16(out, cp);
  }
  return out;
}

template <bool Strict>
std::optional<std::string> toUtf8(std::u16string_view text) {
  std::string out;
  // A starting size; the string grows when units need two or three bytes.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    if (!decodeUtf16(text, i, cp)) {
      if (Strict) return std::nullopt;
      cp = kReplacement;
    }
    appendUtf8(out, cp);
  }
  return out;
}

}  // namespace

std::optional<std::u16string> utf8ToUtf16(std::string_view text) { return toUtf16<true>(text); }
std::optional<std::string> utf16ToUtf8(std::u16string_view text) { return toUtf8<true>(text); }
// The non-strict form has no path that returns nothing, so the result can be dereferenced
// unchecked.
std::u16string toUtf16Lossy(std::string_view text) { return *toUtf16<false>(text); }
std::string toUtf8Lossy(std::u16string_view text) { return *toUtf8<false>(text); }

bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // Runs of ASCII, the common case, eight bytes at a time.
    while (i + 8 <= text.size()) {
      std::uint64_t word;
      // memcpy reads the eight bytes at any alignment. The mask tests the top bit of each byte, so
      // byte order does not matter.
      std::memcpy(&word, text.data() + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    // The fast loop may have reached the end exactly, and decodeUtf8 needs at least one byte.
    if (i >= text.size()) break;
    char32_t cp;
    if (!decodeUtf8(text, i, cp)) return false;
  }
  return true;
}

#ifdef _WIN32
std::wstring toWide(std::string_view text) {
  const std::u16string u = toUtf16Lossy(text);
  // Copies unit by unit, which works because wchar_t has 16 bits on Windows.
  return std::wstring(u.begin(), u.end());
}
std::string fromWide(std::wstring_view text) {
  return toUtf8Lossy(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}
#endif

// Gives the size toUtf16Lossy would produce, without building the string: an ill-formed byte
// counts as one unit.
std::size_t utf16Length(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    if (!decodeUtf8(text, i, cp)) cp = kReplacement;
    n += cp >= 0x10000 ? 2 : 1;
  }
  return n;
}

std::string cutUtf16(std::string_view text, std::size_t maxUnits) {
  std::size_t units = 0, i = 0;
  while (i < text.size()) {
    // Decodes on a copy of the index, so that a code point that does not fit leaves i at its
    // start.
    std::size_t next = i;
    char32_t cp;
    if (!decodeUtf8(text, next, cp)) cp = kReplacement;
    const std::size_t w = cp >= 0x10000 ? 2 : 1;
    // With 299 letters before an emoji and a limit of 300, 299 + 2 exceeds the limit and the cut
    // falls before the emoji. The result is a slice of the original bytes, so ill-formed ones are
    // kept, not replaced.
    if (units + w > maxUnits) break;
    units += w;
    i = next;
  }
  return std::string(text.substr(0, i));
}

std::string toLowerInvariant(std::string_view text) {
#ifdef _WIN32
  std::u16string u = toUtf16Lossy(text);
  // LCMapStringEx refuses a source length of zero, so an empty text skips it.
  if (!u.empty()) {
    std::u16string out(u.size() * 2 + 8, u'\0');
    const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE,
                                reinterpret_cast<LPCWSTR>(u.data()), static_cast<int>(u.size()),
                                reinterpret_cast<LPWSTR>(out.data()), static_cast<int>(out.size()),
                                nullptr, nullptr, 0);
    // Zero means failure; the text then comes back with its case unchanged. On success n is the
    // length written, and the spare room in the buffer is cut off.
    if (n > 0) {
      out.resize(static_cast<std::size_t>(n));
      return toUtf8Lossy(out);
    }
  }
  return toUtf8Lossy(u);
#else
  // towlower follows the C library's Unicode tables once a UTF-8 locale is
  // active; the mapping itself does not depend on the language.
  static std::once_flag once;
  // Applies to the whole process, but just to character classification; number and date formats
  // keep their locale. If neither name is known, the current locale stays.
  std::call_once(once, [] {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "en_US.UTF-8");
  });
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    if (!decodeUtf8(text, i, cp)) cp = kReplacement;
    appendUtf8(out, static_cast<char32_t>(std::towlower(static_cast<wint_t>(cp))));
  }
  return out;
#endif
}

// Works on bytes and still leaves UTF-8 intact, since the bytes of a multi-byte character lie
// outside A to Z.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string trimWhitespace(std::string_view text) {
  const auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  std::size_t b = 0, e = text.size();
  while (b < e && isSpace(text[b])) ++b;
  while (e > b && isSpace(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

std::string trimUnicodeWhitespace(std::string_view text) {
  const auto isSpace = [](char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
  };
  // begin starts at the size to mean "nothing kept yet", and end at 0, so a text of white space
  // alone ends with begin >= end.
  std::size_t begin = text.size(), end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    char32_t cp = 0;
    // An ill-formed byte is no white space: it stays.
    if (decodeUtf8(text, i, cp) && isSpace(cp)) continue;
    if (begin == text.size()) begin = at;
    // Moves past each kept code point, so spaces between two words fall inside the range. For " a
    // b " the range ends up as 1 to 4, which is "a b".
    end = i;
  }
  if (begin >= end) return {};
  return std::string(text.substr(begin, end - begin));
}

}  // namespace quorvel
