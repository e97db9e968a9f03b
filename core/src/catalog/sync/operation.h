#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/record.h"

// What travels between this catalog and the phone companion.
namespace vorlen::catalog::sync {

// The value of a field, which is always text on the wire. Nothing means cleared.
using FieldValue = std::optional<std::string>;

// An operation's kind stays text, because other devices may send kinds that we do not know.
namespace kinds {
inline constexpr std::string_view set = "set";
inline constexpr std::string_view add = "add";
inline constexpr std::string_view remove = "remove";
inline constexpr std::string_view undo = "undo";
inline constexpr std::string_view snapshot = "snapshot";  // Rebuilt from the log; never sent.
}  // namespace kinds

// One write of one field. The greater version is the newer, and any is newer than none.
struct Version {
  std::int64_t wall = 0;
  std::int64_t count = 0;
  std::string id;

  auto operator<=>(const Version&) const = default;
};
JSON_RECORD(Version, wall, count, id);

// `device`, as its `ord`-th change, gave `field` of `record` this value, having seen `base`.
struct Operation {
  std::string id;
  std::string device;
  std::int64_t ord = 0;
  std::string record;
  std::string field;
  std::string kind;
  FieldValue value;
  std::optional<Version> base;
  std::int64_t wall = 0;
  std::int64_t count = 0;

  Version version() const { return {wall, count, id}; }
  bool operator==(const Operation&) const = default;
};
JSON_RECORD(Operation, id, device, ord, record, field, kind, value, base, wall, count);

inline std::string operation_id(std::string_view device, std::int64_t ord) {
  return std::string(device) + ":" + std::to_string(ord);
}

// An operation at its position in a cloud library's log.
struct LoggedOperation {
  std::int64_t seq = 0;
  Operation op;
};
JSON_RECORD(LoggedOperation, seq, op);

// Two writes of one field, neither of which knew of the other.
struct Conflict {
  std::string id;
  std::string record;
  std::string field;
  std::int64_t seq = 0;
  FieldValue previous;
  FieldValue incoming;
  std::optional<Version> previous_version;
  Version incoming_version;
  std::optional<std::string> previous_device;
  std::string incoming_device;
  std::string winner_operation_id;
};
JSON_RECORD(Conflict, id, record, field, seq, previous, incoming, previous_version,
            incoming_version, previous_device, incoming_device, winner_operation_id);

}  // namespace vorlen::catalog::sync
