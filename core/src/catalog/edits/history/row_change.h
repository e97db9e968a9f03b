#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalog/edits/cull.h"

// What a cull or a rotation did to each file, exactly enough to take it back.
namespace vorlen::catalog {

enum class Direction { undo, redo };

// A value on either side of a step.
template <class T>
struct Change {
  T before;
  T after;

  // What the catalog must hold for the step to be taken in this direction, and what it then gets.
  T& expected(Direction direction) { return direction == Direction::undo ? after : before; }
  T& target(Direction direction) { return direction == Direction::undo ? before : after; }
};

struct CullValue {
  StoredCull cull;
  std::optional<std::string> cull_changed_at;
  StoredCull pair_cull_undo;

  bool operator==(const CullValue&) const = default;
};

struct RotationValue {
  int degrees = 0;

  bool operator==(const RotationValue&) const = default;
};

template <class Value>
struct RowValue {
  ImageId id = 0;
  std::string uid;
  Value value;
  // The decision that the value comes from. It tells a value that was set again elsewhere from one
  // that was left alone.
  std::optional<std::string> history_id;

  bool operator==(const RowValue&) const = default;
};

// `Value` is `CullValue` or `RotationValue`. Rows are ascending by id.
template <class Value>
using Rows = std::vector<RowValue<Value>>;

template <class Value>
Edited<Rows<Value>> read_rows(sqlite::Connection& db, ImageIds ids);

// What each of `ids` that is still in the catalog holds, in one statement however many there are,
// as `read_rows` without the decisions that the values come from. Ascending by id.
template <class Value>
SqlResult<Rows<Value>> read_values(sqlite::Connection& db, ImageIds ids);

// Writes `target` in place of `expected` and answers the rows as they then are.
// `revision_conflict` unless the catalog holds exactly `expected`, with every photo still in the
// shoot if one is given.
template <class Value>
Edited<Rows<Value>> restore_rows_in(sqlite::Connection& db, LibraryMode mode,
                                    const Rows<Value>& expected, const Rows<Value>& target,
                                    const std::optional<std::string>& shoot_uid);

}  // namespace vorlen::catalog
