#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace vorlen::testing {

// This computer's time zone, "America/New_York" say, for as long as it lives.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone)
      : before_(std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt) {
    setenv("TZ", zone, 1);
    tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;
  ~ScopedZone() {
    before_ ? setenv("TZ", before_->c_str(), 1) : unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> before_;
};

}  // namespace vorlen::testing
