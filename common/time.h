// Time as the system keeps it: microseconds since the Unix epoch, UTC
// ISO-8601 text, and the computer's local time for display.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

using Micros = std::int64_t;

// A source of "now"; code that needs the time takes one so tests can fake it.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Micros now() const = 0;
};

class SystemClock final : public Clock {
 public:
  Micros now() const override;
};

// The process's real clock.
const Clock& systemClock();
Micros nowMicros();

// A clock that tests move by hand.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(Micros start = 0) : now_(start) {}
  Micros now() const override { return now_; }
  void set(Micros t) { now_ = t; }
  void advance(Micros d) { now_ += d; }

 private:
  Micros now_;
};

// Broken-down calendar time; `micros` is 0..999999.
struct CivilTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int micros = 0;
};

CivilTime civilFromMicros(Micros t);   // as UTC
Micros microsFromCivil(const CivilTime& c);

// "2025-01-15T10:20:30.123Z": three fraction digits, six when the
// microseconds are not zero.
std::string formatIsoUtc(Micros t);

struct ParsedIso {
  Micros utc;       // the instant; a time without zone is read as local time
  bool hasZone;     // "Z" or an offset was given
  CivilTime wall;   // the fields as written (before any zone adjustment)
};

// Date with optional time of day ("T" or a space), optional fraction of any
// length (kept to microseconds), optional zone ("Z", "+hh:mm", "+hhmm", "+hh").
std::optional<ParsedIso> parseIso(std::string_view text);

// Local time of the computer (Win32 on Windows; the C library and TZ elsewhere).
CivilTime toLocal(Micros utc);
Micros fromLocal(const CivilTime& local);

}  // namespace quorvel
