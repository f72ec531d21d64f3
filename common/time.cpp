/*
 * Turns microseconds since 1970 UTC into calendar fields and back, and writes and reads ISO 8601
 * texts. The UTC side is pure integer arithmetic through day counts; the local side asks the
 * operating system for the zone, with one version for Windows and one for POSIX. parseIso joins
 * the two: a text with a zone goes through microsFromCivil, one without through fromLocal. Where
 * the system calls or their year range cannot serve a time, toLocal and fromLocal treat it as UTC.
 */
#include "common/time.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quorvel {

Micros SystemClock::now() const {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

const Clock& systemClock() {
  // Built on the first call, so it can be used while other static objects are still being set up.
  static const SystemClock clock;
  return clock;
}

Micros nowMicros() { return systemClock().now(); }

namespace {

constexpr Micros kMicrosPerSecond = 1'000'000;
constexpr Micros kMicrosPerDay = 86'400 * kMicrosPerSecond;

// Days from civil date, proleptic Gregorian (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so January and February belong to the year before and the leap day
  // comes last.
  y -= m <= 2;
  // Division rounds towards zero, so negative years are shifted first to land in the right
  // 400-year era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 days lie between 1 March of year 0 and 1 January 1970. For
  // that date y becomes 1969, era 4, yoe 369, doy 306 and doe 135080: 584388 + 135080 - 719468 =
  // 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, which
// is 1 January; the last line moves the year on from 1969 to 1970.
void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing, so that each year counts as 365 days.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// m must be 1 to 12, as it indexes the table; parseIso checks the month before it calls this.
int daysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return days[m - 1];
}

}  // namespace

CivilTime civilFromMicros(Micros t) {
  std::int64_t days = t / kMicrosPerDay;
  Micros rest = t % kMicrosPerDay;
  // A time before 1970 leaves a negative remainder, which is borrowed from the day before. For t =
  // -1 the day becomes -1 and the rest 86399999999, that is 1969-12-31 23:59:59.999999.
  if (rest < 0) {
    rest += kMicrosPerDay;
    --days;
  }
  CivilTime c;
  civilFromDays(days, c.year, c.month, c.day);
  const std::int64_t secs = rest / kMicrosPerSecond;
  c.micros = static_cast<int>(rest % kMicrosPerSecond);
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  return c;
}

// Does not check the time fields, it adds them up: hour 24 comes out as 00:00 of the next day.
Micros microsFromCivil(const CivilTime& c) {
  const std::int64_t days = daysFromCivil(c.year, static_cast<unsigned>(c.month),
                                          static_cast<unsigned>(c.day));
  return days * kMicrosPerDay +
         ((c.hour * 60 + c.minute) * 60 + c.second) * kMicrosPerSecond + c.micros;
}

std::string formatIsoUtc(Micros t) {
  const CivilTime c = civilFromMicros(t);
  char buf[64];
  const int ms = c.micros / 1000, us = c.micros % 1000;
  // Whole milliseconds are written with three digits, anything finer with six: 250000 gives .250
  // and 250001 gives .250001. No precision is lost either way.
  if (us == 0) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", c.year, c.month,
                  c.day, c.hour, c.minute, c.second, ms);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", c.year, c.month,
                  c.day, c.hour, c.minute, c.second, c.micros);
  }
  return buf;
}

namespace {

// Reads a text from left to right for parseIso. take and number move forward when they match,
// while peek, digitAhead and done just look.
class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  bool done() const { return i_ == s_.size(); }
  bool peek(char ch) const { return i_ < s_.size() && s_[i_] == ch; }
  bool take(char ch) {
    if (!peek(ch)) return false;
    ++i_;
    return true;
  }
  bool digitAhead() const { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; }
  // Exactly n digits.
  bool number(int n, int& out) {
    out = 0;
    for (int k = 0; k < n; ++k) {
      // Digits read before the failure stay consumed, so a caller has to give up and cannot try
      // another form.
      if (!digitAhead()) return false;
      out = out * 10 + (s_[i_++] - '0');
    }
    return true;
  }
  // Does not check for the end; call it after peek or digitAhead has returned true.
  char next() { return s_[i_++]; }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

std::optional<ParsedIso> parseIso(std::string_view text) {
  Cursor in(text);
  CivilTime c;
  bool negativeYear = false, signedYear = true;
  if (in.take('-')) negativeYear = true;
  else if (!in.take('+')) signedYear = false;
  // A year without a sign has exactly four digits, so in 20250115 the month starts right after
  // 2025.
  if (!in.number(4, c.year)) return std::nullopt;
  while (signedYear && in.digitAhead()) {  // expanded years carry a sign
    if (c.year > 99999) return std::nullopt;
    c.year = c.year * 10 + (in.next() - '0');
  }
  if (negativeYear) c.year = -c.year;
  // Extended (2025-01-15) or basic (20250115) date.
  const bool extended = in.take('-');
  if (!in.number(2, c.month)) return std::nullopt;
  // The first hyphen decides the form and the second must agree: 2025-0115 is refused.
  if (extended && !in.take('-')) return std::nullopt;
  if (!in.number(2, c.day)) return std::nullopt;
  // The month is tested first because daysInMonth uses it as an index. The year already has its
  // sign here, which the leap-year rule needs.
  if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > daysInMonth(c.year, c.month))
    return std::nullopt;

  // A date alone skips the block below, so it has no zone and counts as local time.
  int offsetMinutes = 0;
  bool hasZone = false;
  if (in.take('T') || in.take('t') || in.take(' ')) {
    if (!in.number(2, c.hour)) return std::nullopt;
    const bool colon = in.take(':');
    if (!in.number(2, c.minute)) return std::nullopt;
    if (in.digitAhead() || in.peek(':')) {
      // The colons must agree as well: 12:3045 fails here, and 1230:45 fails at the next number.
      if (colon && !in.take(':')) return std::nullopt;
      if (!in.number(2, c.second)) return std::nullopt;
      if (in.take('.') || in.take(',')) {
        if (!in.digitAhead()) return std::nullopt;
        int digits = 0;
        int micros = 0;
        while (in.digitAhead()) {
          const int d = in.next() - '0';
          // Digits after the sixth are read but dropped, without rounding: .1234567 gives 123456.
          if (digits < 6) micros = micros * 10 + d;
          ++digits;
        }
        // Fills a short fraction up to six digits, so .5 becomes 500000.
        for (int k = digits; k < 6; ++k) micros *= 10;
        c.micros = micros;
      }
    }
    if (c.hour > 24 || c.minute > 59 || c.second > 59) return std::nullopt;
    // Hour 24 stands for the end of the day, so nothing may follow it but zeros.
    if (c.hour == 24 && (c.minute || c.second || c.micros)) return std::nullopt;
    if (in.take('Z') || in.take('z')) {
      hasZone = true;
    } else if (in.peek('+') || in.peek('-')) {
      const int sign = in.next() == '-' ? -1 : 1;
      int oh = 0, om = 0;
      if (!in.number(2, oh)) return std::nullopt;
      // Accepts +02:00, +0200 and +02; with a colon the minutes are required.
      if (in.take(':')) {
        if (!in.number(2, om)) return std::nullopt;
      } else if (in.digitAhead()) {
        if (!in.number(2, om)) return std::nullopt;
      }
      if (oh > 23 || om > 59) return std::nullopt;
      offsetMinutes = sign * (oh * 60 + om);
      hasZone = true;
    }
  }
  // Refuses anything left over, such as a second zone or a trailing space.
  if (!in.done()) return std::nullopt;

  ParsedIso out{0, hasZone, c};
  if (hasZone) {
    // The offset says how far the written time is ahead of UTC, so it is subtracted: 12:00+02:00
    // is 10:00 UTC.
    out.utc = microsFromCivil(c) - Micros{offsetMinutes} * 60 * kMicrosPerSecond;
  } else {
    out.utc = fromLocal(c);
  }
  return out;
}

#ifdef _WIN32

namespace {
constexpr std::int64_t kEpochAsFileTime = 116444736000000000LL;  // 1970 in 100 ns ticks

// The year must fit the range SYSTEMTIME covers, which toLocal and fromLocal check first.
// Microseconds below a millisecond have no field here; callers hand them to microsOfSystemTime.
SYSTEMTIME systemTimeOf(const CivilTime& c) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(c.year);
  st.wMonth = static_cast<WORD>(c.month);
  st.wDay = static_cast<WORD>(c.day);
  st.wHour = static_cast<WORD>(c.hour);
  st.wMinute = static_cast<WORD>(c.minute);
  st.wSecond = static_cast<WORD>(c.second);
  st.wMilliseconds = static_cast<WORD>(c.micros / 1000);
  return st;
}

Micros microsOfSystemTime(const SYSTEMTIME& st, int extraMicros) {
  FILETIME ft;
  if (!SystemTimeToFileTime(&st, &ft)) return 0;
  // FILETIME keeps its 64-bit count in two halves; the union joins them. Ten ticks of 100 ns make
  // one microsecond.
  ULARGE_INTEGER u;
  u.LowPart = ft.dwLowDateTime;
  u.HighPart = ft.dwHighDateTime;
  return (static_cast<std::int64_t>(u.QuadPart) - kEpochAsFileTime) / 10 + extraMicros;
}
}  // namespace

CivilTime toLocal(Micros utc) {
  const CivilTime u = civilFromMicros(utc);
  // SYSTEMTIME covers the years 1601 to 30827; outside them the UTC fields are returned as they
  // are.
  if (u.year < 1601 || u.year > 30827) return u;
  SYSTEMTIME st = systemTimeOf(u), local;
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &st, &local)) return u;
  // Reads the local fields as if they were UTC, just to get them back as a CivilTime. Of 123456
  // microseconds, 123 milliseconds pass through SYSTEMTIME and 456 are added here.
  const Micros localMicros = microsOfSystemTime(local, u.micros % 1000);
  return civilFromMicros(localMicros);
}

Micros fromLocal(const CivilTime& local) {
  if (local.year < 1601 || local.year > 30827) return microsFromCivil(local);
  SYSTEMTIME st = systemTimeOf(local), utc;
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &st, &utc)) return microsFromCivil(local);
  return microsOfSystemTime(utc, local.micros % 1000);
}

#else

CivilTime toLocal(Micros utc) {
  const CivilTime u = civilFromMicros(utc);
  std::int64_t secs = utc / kMicrosPerSecond;
  // Rounds down, not towards zero: -1 microsecond belongs to second -1, which matches the fraction
  // 999999 in u.micros.
  if (utc % kMicrosPerSecond < 0) --secs;
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return u;
  CivilTime c;
  c.year = tm.tm_year + 1900;
  c.month = tm.tm_mon + 1;
  c.day = tm.tm_mday;
  c.hour = tm.tm_hour;
  c.minute = tm.tm_min;
  c.second = tm.tm_sec;
  // The system works in whole seconds here, so the fraction comes from the UTC fields.
  c.micros = u.micros;
  return c;
}

Micros fromLocal(const CivilTime& local) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0.
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  // A negative value lets mktime find out whether summer time applies on that date; 0 would
  // declare standard time and shift summer times by the difference.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return microsFromCivil(local);
  return static_cast<Micros>(t) * kMicrosPerSecond + local.micros;
}

#endif

}  // namespace quorvel
