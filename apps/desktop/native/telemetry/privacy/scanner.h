#pragma once

#include <vector>

#include "base/json/value.h"
#include "native/telemetry/privacy/symbols.h"

namespace vorlen::telemetry::payload_privacy {

constexpr std::size_t max_body_bytes = 262'144;

// Feedback may carry a reply address, in the one place meant for it.
enum class ScanMode { standard, feedback };

// The last gate before every report: it refuses a body that holds anything like a path, a photo's
// name, a volume's name, an e-mail address or a token. It never rewrites one.
class Scanner {
 public:
  Scanner(Symbols symbols, const std::vector<std::string>& homes,
          const std::vector<std::string>& volumes);
  // With this user's home folder and the volumes that are mounted now.
  static Scanner startup(Symbols symbols);

  const Symbols& symbols() const { return symbols_; }
  bool permits(std::string_view body, ScanMode mode = ScanMode::standard) const;

 private:
  // `path` is the keys that lead to a value, each followed by a dot.
  bool walk(const json::Value& value, const std::string& path, ScanMode mode) const;
  bool permits_string(std::string_view value, std::string_view path, ScanMode mode) const;
  bool permits_text(std::string_view text, bool known_format, ScanMode mode) const;
  bool is_trusted(std::string_view text, ScanMode mode) const;

  Symbols symbols_;
  std::vector<std::string> homes_;
  std::vector<std::u32string> volumes_;
};

}  // namespace vorlen::telemetry::payload_privacy
