/*
 * Keeps the net edits of a library as rows of `change_log`. A call checks the entity, the key and
 * the column names against a fixed table before it touches the database; the field and set calls
 * then weigh the new edit against earlier rows for the same target and delete, replace or add
 * rows. Values are compared as JSON text, so their encoding must stay the same to the byte. A call
 * can run several statements and undoes none of them on failure, which leaves the rollback to the
 * caller.
 */
#include "upgrade/change_log.h"

#include <fmt/core.h>

#include <algorithm>
#include <bit>

#include "base/json/codec.h"
#include "base/overloaded.h"
#include "base/text.h"

namespace vorlen::upgrade {
namespace {

template <class T>
using Logged = Result<T, ChangeLogError>;

NAMED_ENUM(EntryKind, field, entity_add, set_add, set_remove, pair);

struct EntityTable {
  std::string_view name;
  std::vector<std::string_view> key_columns;
};

// The table is a static that never changes, so the returned pointer may be kept, as `Target` does.
// Null means an unknown name.
const EntityTable* entity_table(std::string_view name) {
  static const std::vector<EntityTable> entities = {
      {"images", {"id"}},
      {"tags", {"id"}},
      {"image_tags", {"image_id", "tag_id"}},
      {"people", {"id"}},
      {"faces", {"id"}},
      {"shoots_v2", {"id"}},
      {"scenes", {"id"}},
      {"shoot_images", {"shoot_id", "image_id"}},
  };
  const auto found = std::ranges::find(entities, name, &EntityTable::name);
  return found == entities.end() ? nullptr : &*found;
}

// The row that an entry is about.
struct Target {
  const EntityTable* entity;
  std::string key_json;
};

// An entry about one element of a set.
struct ElementRow {
  std::int64_t seq;
  EntryKind kind;
  std::string payload;
};

template <class... Args>
auto refuse(fmt::format_string<Args...> format, Args&&... args) {
  return fail(ChangeLogError(fmt::format(format, std::forward<Args>(args)...)));
}

auto set_conflict(std::string_view entity) {
  return refuse("set element of {} is already present or already absent in L", entity);
}

// A name must not be empty or start with a digit, so "1st" is refused while "scene_id" passes.
bool is_identifier(std::string_view name) {
  return !name.empty() && !text::is_digit(name.front()) &&
         std::ranges::all_of(name, [](char c) { return text::is_alnum(c) || c == '_'; });
}

Logged<Target> check_target(std::string_view entity, const EntityKey& key) {
  const EntityTable* table = entity_table(entity);
  if (table == nullptr)
    return refuse("change log entry names unknown entity {}", json::write(entity));
  // The values are matched to the key columns by position, so their number has to agree:
  // `shoot_images` takes a shoot and an image, `images` a single id.
  if (key.size() != table->key_columns.size()) {
    return refuse("change log entry for {} has {} key values, expected {}", entity, key.size(),
                  table->key_columns.size());
  }
  return Target{table, json::write(key)};
}

Logged<void> check_field(const EntityTable& entity, std::string_view field) {
  // A key column cannot be logged as a field, because `entity_key` already holds it and names the
  // row by it.
  if (is_identifier(field) && std::ranges::count(entity.key_columns, field) == 0) return {};
  return refuse("change log entry names invalid field {} of {}", json::write(field), entity.name);
}

// Numbers are written as text, a real as its bits, so that every value survives exactly.
json::Value to_json(const LogValue& value) {
  const auto typed = [](const char* type, std::string text) {
    return json::Object{{"t", type}, {"v", std::move(text)}};
  };
  return std::visit(Overloaded{
                        [](std::nullptr_t) { return json::Object{{"t", "null"}}; },
                        [&](std::int64_t number) { return typed("int", std::to_string(number)); },
                        [&](double real) {
                          // Sixteen hex digits hold the exact bits, so 0.1 becomes
                          // 3fb999999999999a. Compared as text, 0.0 and -0.0 therefore differ.
                          const auto bits = std::bit_cast<std::uint64_t>(real);
                          return typed("real", fmt::format("{:016x}", bits));
                        },
                        [&](const std::string& text) { return typed("text", text); },
                    },
                    value);
}

// `Payload` is a sorted map, so equal payloads give equal text; `set_add` relies on this when it
// compares a stored payload with a new one.
Logged<std::string> payload_json(const EntityTable& entity, const Payload& payload) {
  json::Object columns;
  for (const auto& [name, value] : payload) {
    TRY(check_field(entity, name));
    columns.push_back({name, to_json(value)});
  }
  return json::to_text(std::move(columns));
}

// The views borrow strings of the caller, which must live until `insert` returns. A value left
// empty is NULL in the table.
struct Entry {
  EntryKind kind;
  std::optional<std::string_view> field = {};
  std::optional<std::string_view> before = {};
  std::optional<std::string_view> after = {};
};

Logged<void> insert(sqlite::Connection& db, const Target& target, const Entry& entry) {
  TRY(db.execute(R"(
      INSERT INTO change_log (kind, entity, entity_key, field, before_value, after_value, logged_at)
      VALUES (?1, ?2, ?3, ?4, ?5, ?6, strftime('%Y-%m-%dT%H:%M:%fZ', 'now')))",
                 entry.kind, target.entity->name, target.key_json, entry.field, entry.before,
                 entry.after));
  return {};
}

Logged<void> delete_seq(sqlite::Connection& db, std::int64_t seq) {
  TRY(db.execute("DELETE FROM change_log WHERE seq = ?1", seq));
  return {};
}

SqlResult<std::vector<ElementRow>> element_rows(sqlite::Connection& db, const Target& target) {
  // A removal has its payload in `before_value` and an addition in `after_value`, so COALESCE
  // picks the one that is set. The order by `seq` lets `has_kinds` compare a sequence and makes
  // the last row the newest.
  return db.all<ElementRow>(R"(
      SELECT seq, kind, COALESCE(before_value, after_value) FROM change_log
      WHERE kind IN ('set_add', 'set_remove') AND entity = ?1 AND entity_key = ?2 ORDER BY seq)",
                            target.entity->name, target.key_json);
}

bool has_kinds(const std::vector<ElementRow>& rows, std::initializer_list<EntryKind> kinds) {
  return std::ranges::equal(rows, kinds, {}, &ElementRow::kind);
}

}  // namespace

Recorder::Status Recorder::field(std::string_view entity, const EntityKey& key,
                                 std::string_view field, const LogValue& before,
                                 const LogValue& after) const {
  const Target target = TRY(check_target(entity, key));
  TRY(check_field(*target.entity, field));
  // Takes the earlier entry out and learns its baseline in one statement. Since each call deletes
  // before it inserts, these calls leave at most one entry for a field.
  const std::vector<std::string> earlier =
      TRY(db_->all<std::string>(R"(
      DELETE FROM change_log WHERE kind = 'field' AND entity = ?1 AND entity_key = ?2 AND field = ?3
      RETURNING before_value)",
                                entity, target.key_json, field));
  // An earlier baseline wins over the `before` of this call, which is just an intermediate value
  // by then.
  const std::string baseline = earlier.empty() ? json::to_text(to_json(before)) : earlier.front();
  const std::string latest = json::to_text(to_json(after));
  // After null to "b" and "b" to 0.1 the log holds null to 0.1. A further edit back to null equals
  // the baseline, and the entry deleted above is not replaced.
  if (latest == baseline) return {};
  return insert(*db_, target, {EntryKind::field, field, baseline, latest});
}

Recorder::Status Recorder::entity_add(std::string_view entity, const EntityKey& key,
                                      const Payload& payload) const {
  const Target target = TRY(check_target(entity, key));
  const std::string columns = TRY(payload_json(*target.entity, payload));
  return insert(*db_, target, {.kind = EntryKind::entity_add, .after = columns});
}

// These calls leave an element with no rows, a lone addition, a lone removal, or a removal
// followed by an addition, which is a replacement. Adding is possible from the first and the
// third; in the others the element is already present.
Recorder::Status Recorder::set_add(std::string_view entity, const EntityKey& key,
                                   const Payload& payload) const {
  const Target target = TRY(check_target(entity, key));
  const std::string columns = TRY(payload_json(*target.entity, payload));
  const std::vector<ElementRow> rows = TRY(element_rows(*db_, target));
  if (!rows.empty()) {
    if (!has_kinds(rows, {EntryKind::set_remove})) return set_conflict(entity);
    // Refers to the fetched copy, so it stays usable after its row is deleted.
    const ElementRow& removal = rows.front();
    TRY(delete_seq(*db_, removal.seq));
    // Putting back exactly what was removed cancels both edits. Another payload makes a
    // replacement, which needs both halves.
    if (removal.payload == columns) return {};
    // Written anew, so that the two halves of the replacement stand together in the log.
    TRY(insert(*db_, target, {.kind = EntryKind::set_remove, .before = removal.payload}));
  }
  return insert(*db_, target, {.kind = EntryKind::set_add, .after = columns});
}

// Takes back the newest addition where there is one. From a replacement this leaves the removal
// with the payload that the element had at first; the `payload` given here is stored only if
// nothing was logged before.
Recorder::Status Recorder::set_remove(std::string_view entity, const EntityKey& key,
                                      const Payload& payload) const {
  const Target target = TRY(check_target(entity, key));
  const std::string columns = TRY(payload_json(*target.entity, payload));
  const std::vector<ElementRow> rows = TRY(element_rows(*db_, target));
  if (rows.empty()) return insert(*db_, target, {.kind = EntryKind::set_remove, .before = columns});
  if (has_kinds(rows, {EntryKind::set_add}) ||
      has_kinds(rows, {EntryKind::set_remove, EntryKind::set_add})) {
    return delete_seq(*db_, rows.back().seq);
  }
  // Of the states that these calls leave, this is the lone removal: the element is already absent.
  return set_conflict(entity);
}

}  // namespace vorlen::upgrade
