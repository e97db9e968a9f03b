#pragma once

#include <unordered_set>

#include "base/json/union.h"
#include "files/name_rules.h"
#include "handoff/plan/model.h"

// What the files of a hand-off are called, and which names a destination has left.
namespace vorlen::handoff {

using files::NameRules;

struct OriginalName {
  bool operator==(const OriginalName&) const = default;
};
// Text with the tokens {original}, {shoot}, {YYYY-MM-DD} and {seq}.
using NameTemplate = std::string;
struct Sequence {
  std::uint8_t digits = 0;

  bool operator==(const Sequence&) const = default;
};
JSON_RECORD(Sequence, digits);

using Naming = std::variant<OriginalName, NameTemplate, Sequence>;
JSON_UNION(Naming, external, Original, Template, Sequence);

enum class NameError { empty, reserved, too_long, bad_template };
std::string_view message_of(NameError error);

template <class T>
using NameResult = Result<T, NameError>;

// A base leaves room for a collision suffix and an extension.
constexpr std::size_t max_base_bytes = 184;
constexpr std::size_t max_name_bytes = 200;

NameResult<void> validate(const Naming& naming);
// The safe name, without extension, of the outputs made from a file called `stem`.
NameResult<std::string> base_name(const Naming& naming, std::string_view stem, const Photo& photo);
NameResult<std::string> render_template(std::string_view pattern, std::string_view stem,
                                        const Photo& photo);
// `text` as one name that every common file system takes.
NameResult<std::string> sanitize_component(std::string_view text,
                                           std::size_t max_bytes = max_base_bytes);

// Whether `text` has 1 to `max_bytes` bytes and no control character.
bool is_printable(std::string_view text, std::size_t max_bytes);

enum class Placement { in_destination, beside_original };
// Whether an output may be given this name. A sidecar must match its original's, whatever that is.
bool is_output_name(std::string_view name, Placement placement);

// Equal for the names that a destination takes for the same.
std::string dest_key(std::optional<std::uint64_t> folder, std::string_view name, NameRules rules);

// The keys of the names that are present in a destination or planned for it.
class NameReservations {
 public:
  explicit NameReservations(std::size_t capacity, NameRules rules = {true, true})
      : capacity_(capacity), rules_(rules) {}

  NameRules rules() const { return rules_; }
  bool is_taken(const std::string& key) const { return keys_.contains(key); }
  // All of them or, when they would exceed the capacity, none.
  [[nodiscard]] bool reserve_all(std::vector<std::string> keys);

 private:
  std::unordered_set<std::string> keys_;
  std::size_t capacity_;
  NameRules rules_;
};

}  // namespace vorlen::handoff
