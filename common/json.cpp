#include "common/json.h"

#include <algorithm>
#include <charconv>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/text.h"

namespace quorvel {

namespace {

// Eight bytes at a time: whether any is a control character, a quote, a
// backslash or not ASCII, the bytes that need more than a plain copy.
inline bool plainWord(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const auto hasZero = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
  return ((w | (w - ones * 0x20)) & highs) == 0 &&  // no byte < 0x20 nor >= 0x80
         !hasZero(w ^ (ones * '"')) && !hasZero(w ^ (ones * '\\'));
}

// The length of the valid UTF-8 sequence at p (shortest form, no surrogate,
// at most U+10FFFF), or 0.
std::size_t utf8Sequence(const char* p, std::size_t n) {
  const auto b = [p](std::size_t k) { return static_cast<unsigned char>(p[k]); };
  std::size_t len;
  char32_t cp, min;
  if (b(0) < 0x80) return 1;
  if ((b(0) & 0xE0) == 0xC0) len = 2, cp = b(0) & 0x1F, min = 0x80;
  else if ((b(0) & 0xF0) == 0xE0) len = 3, cp = b(0) & 0x0F, min = 0x800;
  else if ((b(0) & 0xF8) == 0xF0) len = 4, cp = b(0) & 0x07, min = 0x10000;
  else return 0;
  if (len > n) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

inline bool plainByte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// The length of the leading run of bytes that a string keeps as they are.
std::size_t plainPrefix(const char* p, std::size_t n) {
  std::size_t i = 0;
#ifdef __SSE2__
  // Sixteen at a time: as signed bytes, those below 0x20 and those from 0x80
  // on are both less than 0x20.
  const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'),
                backslash = _mm_set1_epi8('\\');
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i special = _mm_or_si128(
        _mm_cmplt_epi8(v, space),
        _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
    const int mask = _mm_movemask_epi8(special);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
#endif
  while (i + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (!plainWord(w)) break;
    i += 8;
  }
  while (i < n && plainByte(static_cast<unsigned char>(p[i]))) ++i;
  return i;
}

// Copies the string s of length n to d as long as it needs no escaping: valid
// UTF-8 without control characters, quotes or backslashes. Returns how many
// bytes were copied; n when the whole string was.
std::size_t copyPlain(const char* s, std::size_t n, char* d) {
  std::size_t i = 0;
  for (;;) {
#ifdef __SSE2__
    // Each block is loaded once, looked at and stored: one pass over the source.
    const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'),
                  backslash = _mm_set1_epi8('\\');
    const auto special = [&](__m128i v) {
      return _mm_or_si128(_mm_cmplt_epi8(v, space),
                          _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
    };
    // Sixty-four at a time while nothing is found, then sixteen.
    while (i + 64 <= n) {
      const auto at = [&](std::size_t k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + k));
      };
      const __m128i a = at(0), b = at(16), c = at(32), e = at(48);
      if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(special(a), special(b)),
                                         _mm_or_si128(special(c), special(e)))) != 0) {
        break;
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), a);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 16), b);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 32), c);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 48), e);
      i += 64;
    }
    while (i + 16 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), v);
      const int mask = _mm_movemask_epi8(special(v));
      if (mask != 0) {
        i += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        break;
      }
      i += 16;
    }
#endif
    while (i < n && plainByte(static_cast<unsigned char>(s[i]))) {
      d[i] = s[i];
      ++i;
    }
    if (i == n || static_cast<unsigned char>(s[i]) < 0x80) return i;
    const std::size_t len = utf8Sequence(s + i, n - i);
    if (len == 0) return i;
    std::memcpy(d + i, s + i, len);
    i += len;
  }
}

// Writes what dump() writes, compact and with invalid UTF-8 replaced, but
// copies strings that need no escaping as they are; everything else (escapes,
// invalid UTF-8, floating-point numbers) is left to the library. The text
// goes straight into the room of a buffer, which either grows (one string)
// or is handed on whenever it is full (pieces).
class Encoder {
 public:
  // Room a piece buffer needs beyond the piece.
  static constexpr std::size_t kSlack = 64;

  // Into `out`, sized to `room` to begin with.
  Encoder(std::string& out, std::size_t room) : out_(&out) {
    out.resize(std::max<std::size_t>(room, kSlack));
    begin_ = pos_ = out.data();
    end_ = begin_ + out.size();
  }
  // Into `buffer` (piece + kSlack bytes), handed to `write` whenever a piece
  // is full; text longer than a piece goes to `write` on its own.
  Encoder(char* buffer, std::size_t piece, const std::function<void(std::string_view)>* write)
      : write_(write), begin_(buffer), pos_(buffer), end_(buffer + piece) {}

  void finish() {
    if (write_) {
      flush();
    } else {
      out_->resize(static_cast<std::size_t>(pos_ - begin_));
    }
  }

  void value(const Json& v) {
    switch (v.type()) {
      case Json::value_t::object: {
        put('{');
        bool first = true;
        for (const auto& [key, member] : v.get_ref<const Json::object_t&>()) {
          if (!first) put(',');
          first = false;
          string(key);
          put(':');
          value(member);
        }
        put('}');
        return;
      }
      case Json::value_t::array: {
        put('[');
        bool first = true;
        for (const Json& element : v.get_ref<const Json::array_t&>()) {
          if (!first) put(',');
          first = false;
          value(element);
        }
        put(']');
        return;
      }
      case Json::value_t::string:
        string(v.get_ref<const std::string&>());
        return;
      case Json::value_t::boolean:
        text(v.get<bool>() ? std::string_view("true") : std::string_view("false"));
        return;
      case Json::value_t::null:
        text("null");
        return;
      case Json::value_t::number_integer:
        integer(v.get<std::int64_t>());
        return;
      case Json::value_t::number_unsigned:
        integer(v.get<std::uint64_t>());
        return;
      default:
        text(v.dump(-1, ' ', false, Json::error_handler_t::replace));
        return;
    }
  }

 private:
  void flush() {
    if (pos_ != begin_) (*write_)(std::string_view(begin_, static_cast<std::size_t>(pos_ - begin_)));
    pos_ = begin_;
  }

  // Room for n more bytes: the next piece, or a larger buffer.
  void room(std::size_t n) {
    // A piece may run past its end into the slack by a few bytes.
    if (end_ - pos_ >= static_cast<std::ptrdiff_t>(n)) return;
    if (write_) {
      flush();
      return;  // n never exceeds a piece here: longer text is written apart
    }
    const std::size_t used = static_cast<std::size_t>(pos_ - begin_);
    out_->resize(std::max(out_->size() * 2, used + n));
    begin_ = out_->data();
    pos_ = begin_ + used;
    end_ = begin_ + out_->size();
  }

  void put(char c) {
    room(1);
    *pos_++ = c;
  }

  // Text as it is: copied, or handed on apart when it is longer than a piece.
  void text(std::string_view t) {
    if (write_ && t.size() > piece()) {
      flush();
      (*write_)(t);
      return;
    }
    room(t.size());
    std::memcpy(pos_, t.data(), t.size());
    pos_ += t.size();
  }

  std::size_t piece() const { return static_cast<std::size_t>(end_ - begin_); }

  void string(const std::string& s) {
    if (!write_ || s.size() + 2 <= piece()) {
      room(s.size() + 2);
      char* start = pos_;
      *start = '"';
      if (copyPlain(s.data(), s.size(), start + 1) == s.size()) {
        start[s.size() + 1] = '"';
        pos_ = start + s.size() + 2;
        return;
      }
    } else if (plainPrefixUtf8(s) == s.size()) {
      text("\"");
      text(s);
      text("\"");
      return;
    }
    // Something to escape or replace: the library writes it.
    text(Json(s).dump(-1, ' ', false, Json::error_handler_t::replace));
  }

  // How much of s is valid UTF-8 with nothing to escape.
  static std::size_t plainPrefixUtf8(const std::string& s) {
    std::size_t i = 0;
    for (;;) {
      i += plainPrefix(s.data() + i, s.size() - i);
      if (i == s.size() || static_cast<unsigned char>(s[i]) < 0x80) return i;
      const std::size_t n = utf8Sequence(s.data() + i, s.size() - i);
      if (n == 0) return i;
      i += n;
    }
  }

  template <typename T>
  void integer(T n) {
    room(24);
    pos_ = std::to_chars(pos_, pos_ + 24, n).ptr;
  }

  std::string* out_ = nullptr;  // one string; else pieces to write_
  const std::function<void(std::string_view)>* write_ = nullptr;
  char* begin_;
  char* pos_;
  char* end_;
};

// Strict RFC 8259 text to a value, as the library would build it: non-negative
// integers unsigned, negative ones signed, integers that do not fit and numbers
// with a fraction or an exponent as double; a later duplicate key replaces the
// earlier value in its place; a leading UTF-8 byte-order mark is skipped. Every
// refusal is a FormatFailure: malformed text, invalid UTF-8, a number beyond
// double's range, or nesting deeper than the depth it is given.
class Decoder {
 public:
  Decoder(std::string_view text, int maxDepth)
      : p_(text.data()), end_(text.data() + text.size()), maxDepth_(maxDepth) {}

  Json document() {
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    Json result;
    space();
    value(result, 0);
    space();
    if (p_ != end_) fail("unexpected text after the value");
    return result;
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    throw FormatFailure(std::string("malformed JSON: ") + what);
  }

  void space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // After a member or element: true past a comma, false past `close`.
  bool another(char close, const char* expected) {
    space();
    if (p_ == end_) fail("unexpected end of text");
    if (*p_ == ',') {
      ++p_;
      space();
      return true;
    }
    if (*p_ != close) fail(expected);
    ++p_;
    return false;
  }

  void literal(const char* word, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) {
      fail("invalid literal");
    }
    p_ += n;
  }

  void value(Json& out, int depth) {
    if (p_ == end_) fail("unexpected end of text");
    switch (*p_) {
      case '{': {
        if (depth >= maxDepth_) fail("nesting too deep");
        ++p_;
        out = Json::object();
        space();
        if (p_ != end_ && *p_ == '}') {
          ++p_;
          return;
        }
        // Members gather on a stack shared by all objects, so that each
        // object is allocated once, at its final size.
        const std::size_t first = members_.size();
        for (;;) {
          if (p_ == end_ || *p_ != '"') fail("expected a key");
          members_.emplace_back();
          string(members_.back().first);
          space();
          if (p_ == end_ || *p_ != ':') fail("expected ':'");
          ++p_;
          space();
          Json member;
          value(member, depth + 1);
          members_[members_.size() - 1].second = std::move(member);
          if (!another('}', "expected ',' or '}'")) break;
        }
        auto& object = out.get_ref<Json::object_t&>();
        object.reserve(members_.size() - first);
        for (std::size_t i = first; i < members_.size(); ++i) {
          // A later duplicate replaces the earlier value in its place.
          auto placed = object.emplace(std::move(members_[i].first), Json());
          placed.first->second = std::move(members_[i].second);
        }
        members_.resize(first);
        return;
      }
      case '[': {
        if (depth >= maxDepth_) fail("nesting too deep");
        ++p_;
        out = Json::array();
        space();
        if (p_ != end_ && *p_ == ']') {
          ++p_;
          return;
        }
        for (;;) {
          out.push_back(Json());
          value(out.back(), depth + 1);
          if (!another(']', "expected ',' or ']'")) return;
        }
      }
      case '"': {
        std::string text;
        string(text);
        out = std::move(text);
        return;
      }
      case 't':
        literal("true", 4);
        out = true;
        return;
      case 'f':
        literal("false", 5);
        out = false;
        return;
      case 'n':
        literal("null", 4);
        out = nullptr;
        return;
      default:
        number(out);
        return;
    }
  }

  unsigned hex4() {
    if (end_ - p_ < 4) fail("truncated \\u escape");
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = *p_++;
      v <<= 4;
      if (c >= '0' && c <= '9') v |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f') v |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= unsigned(c - 'A' + 10);
      else fail("invalid \\u escape");
    }
    return v;
  }

  // At the opening quote; leaves p_ after the closing one.
  void string(std::string& out) {
    ++p_;
    for (;;) {
      const std::size_t run = plainPrefix(p_, static_cast<std::size_t>(end_ - p_));
      out.append(p_, run);
      p_ += run;
      if (p_ == end_) fail("unterminated string");
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return;
      }
      if (c == '\\') {
        ++p_;
        if (p_ == end_) fail("unterminated string");
        switch (*p_++) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            char32_t cp = hex4();
            if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone low surrogate");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') fail("lone high surrogate");
              p_ += 2;
              const char32_t low = hex4();
              if (low < 0xDC00 || low > 0xDFFF) fail("lone high surrogate");
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(out, cp);
            break;
          }
          default:
            fail("invalid escape");
        }
        continue;
      }
      if (c < 0x20) fail("control character in string");
      // Non-ASCII: one whole, valid UTF-8 sequence.
      const std::size_t n = utf8Sequence(p_, static_cast<std::size_t>(end_ - p_));
      if (n == 0) fail("invalid UTF-8");
      out.append(p_, n);
      p_ += n;
    }
  }

  void number(Json& out) {
    const char* start = p_;
    const bool negative = p_ != end_ && *p_ == '-';
    if (negative) ++p_;
    const auto digits = [&] {
      const char* from = p_;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      return p_ - from;
    };
    if (p_ == end_ || *p_ < '0' || *p_ > '9') fail("invalid value");
    if (*p_ == '0') {
      ++p_;
    } else {
      digits();
    }
    bool integral = true;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      integral = false;
      if (digits() == 0) fail("invalid number");
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      integral = false;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (digits() == 0) fail("invalid number");
    }
    if (integral) {
      if (negative) {
        std::int64_t v;
        const auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) {
          out = v;
          return;
        }
      } else {
        std::uint64_t v;
        const auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) {
          out = v;
          return;
        }
      }
    }
    // As the library converts: strtod of the token, in the C locale's form.
    const std::string token(start, p_);
    char* parsedEnd = nullptr;
    const double v = std::strtod(token.c_str(), &parsedEnd);
    if (parsedEnd != token.c_str() + token.size()) fail("invalid number");
    if (!std::isfinite(v)) fail("number out of range");
    out = v;
  }

  const char* p_;
  const char* end_;
  const int maxDepth_;
  std::vector<std::pair<std::string, Json>> members_;
};

// About the encoded length, so the text is allocated once.
std::size_t estimatedSize(const Json& v) {
  switch (v.type()) {
    case Json::value_t::object: {
      std::size_t n = 2;
      for (const auto& [key, member] : v.get_ref<const Json::object_t&>()) {
        n += key.size() + 4 + estimatedSize(member);
      }
      return n;
    }
    case Json::value_t::array: {
      std::size_t n = 2;
      for (const Json& element : v) n += 1 + estimatedSize(element);
      return n;
    }
    case Json::value_t::string:
      return v.get_ref<const std::string&>().size() + 2;
    default:
      return 24;
  }
}

}  // namespace

std::string encodeJson(const Json& value) {
  // Invalid UTF-8 in a string is a programming fault upstream; it is replaced
  // rather than thrown so a report is never lost on one bad byte.
  std::string out;
  encodeJsonInto(value, out);
  return out;
}

void encodeJsonInto(const Json& value, std::string& out) {
  Encoder encoder(out, estimatedSize(value));
  encoder.value(value);
  encoder.finish();
}

void encodeJsonPieces(const Json& value, const std::function<void(std::string_view)>& write,
                      std::size_t piece) {
  // Kept by the thread: a save then costs no fresh memory. Left uninitialised,
  // so only the pages that the largest value so far needed are ever touched.
  thread_local std::unique_ptr<char[]> buffer;
  thread_local std::size_t size = 0;
  if (size < piece + Encoder::kSlack) {
    buffer.reset(new char[piece + Encoder::kSlack]);
    size = piece + Encoder::kSlack;
  }
  Encoder encoder(buffer.get(), piece, &write);
  encoder.value(value);
  encoder.finish();
}

Json decodeJson(std::string_view text, int maxDepth) { return Decoder(text, maxDepth).document(); }

Json decodeObject(std::string_view text, int maxDepth) {
  Json value = decodeJson(text, maxDepth);
  expectObject(value, "document");
  return value;
}

namespace {
[[noreturn]] void typeFailure(std::string_view what, const char* expected, const Json& got) {
  throw TypeFailure(std::string(what) + ": expected " + expected + ", got " + got.type_name());
}
}  // namespace

const Json& expectObject(const Json& value, std::string_view what) {
  if (!value.is_object()) typeFailure(what, "object", value);
  return value;
}

const Json& expectArray(const Json& value, std::string_view what) {
  if (!value.is_array()) typeFailure(what, "array", value);
  return value;
}

const std::string& expectString(const Json& value, std::string_view what) {
  if (!value.is_string()) typeFailure(what, "string", value);
  return value.get_ref<const std::string&>();
}

std::int64_t expectInteger(const Json& value, std::string_view what) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  typeFailure(what, "integer", value);
}

bool expectBool(const Json& value, std::string_view what) {
  if (!value.is_boolean()) typeFailure(what, "boolean", value);
  return value.get<bool>();
}

const Json& memberOrNull(const Json& map, std::string_view key) {
  static const Json none;
  if (!map.is_object()) return none;
  const auto it = map.find(key);
  return it == map.end() ? none : *it;
}

std::string textForm(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return encodeJson(value);
}

}  // namespace quorvel
