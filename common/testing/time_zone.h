// Test support: sets the process's time zone (TZ) for one scope. POSIX only;
// under Wine the zone is the session's.
#pragma once

#ifndef _WIN32
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace quorvel::testing {

class WithTimeZone {
 public:
  explicit WithTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~WithTimeZone() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  WithTimeZone(const WithTimeZone&) = delete;
  WithTimeZone& operator=(const WithTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace quorvel::testing
#endif
