#include "catalog/edits/removal/changeset.h"

#include <sqlite3.h>

#include "base/scope_exit.h"

namespace vorlen::catalog {
namespace {

SqlResult<void> checked(int code) {
  if (code != SQLITE_OK) return fail(sqlite::Error{code, sqlite3_errstr(code)});
  return {};
}

// A counter that only rises tells a reader that what it read before is stale; taken back with the
// rest, it could come to stand again for rows that are not as they were when it last did. The
// photos owed a preview are owed again by their triggers as the photos come back.
int is_recorded(void*, const char* name) {
  const std::string_view table = name;
  return !table.starts_with("images_fts") && !table.starts_with("search_filename_trigram") &&
         table != "search_filename_revision" && table != "catalog_revision" &&
         table != "image_blocks" && table != "previews_owed";
}

struct LimitedBytes {
  std::size_t limit;
  Bytes bytes = {};
  bool exceeded = false;

  static int write(void* self, const void* data, int size) {
    auto& sink = *static_cast<LimitedBytes*>(self);
    const ByteView piece(static_cast<const std::uint8_t*>(data), size);
    sink.exceeded = piece.size() > sink.limit - sink.bytes.size();
    if (sink.exceeded) return SQLITE_TOOBIG;
    append(sink.bytes, piece);
    return SQLITE_OK;
  }
};

int resolve_conflict(void*, int kind, sqlite3_changeset_iter*) {
  switch (kind) {
    case SQLITE_CHANGESET_DATA:
    case SQLITE_CHANGESET_CONFLICT: return SQLITE_CHANGESET_REPLACE;
    case SQLITE_CHANGESET_NOTFOUND: return SQLITE_CHANGESET_OMIT;  // A cascade came first.
    default: return SQLITE_CHANGESET_ABORT;
  }
}

}  // namespace

Edited<Bytes> record_changeset(sqlite::Connection& db, std::size_t max_bytes,
                               const std::function<SqlResult<void>()>& work) {
  sqlite3_session* session = nullptr;
  TRY(checked(sqlite3session_create(db.handle(), "main", &session)));
  const ScopeExit end_session([&] { sqlite3session_delete(session); });
  sqlite3session_table_filter(session, is_recorded, nullptr);
  TRY(checked(sqlite3session_attach(session, nullptr)));
  TRY(work());

  LimitedBytes sink{max_bytes};
  const int code = sqlite3session_changeset_strm(session, LimitedBytes::write, &sink);
  if (sink.exceeded) return fail(EditErrorCode::history_too_large);
  TRY(checked(code));
  return std::move(sink.bytes);
}

SqlResult<Bytes> invert_changeset(ByteView changeset) {
  int size = 0;
  void* inverted = nullptr;
  TRY(checked(sqlite3changeset_invert(static_cast<int>(changeset.size()), changeset.data(), &size,
                                      &inverted)));
  const ScopeExit release([&] { sqlite3_free(inverted); });
  return ByteView(static_cast<const std::uint8_t*>(inverted), size).to_bytes();
}

SqlResult<void> apply_changeset_in(sqlite::Connection& db, ByteView changeset,
                                   std::string_view except_table) {
  const auto is_applied = [](void* excepted, const char* table) -> int {
    return table != *static_cast<std::string_view*>(excepted);
  };
  // SQLite only reads the changeset, though its signature does not say so.
  return checked(sqlite3changeset_apply_v2(db.handle(), static_cast<int>(changeset.size()),
                                           const_cast<std::uint8_t*>(changeset.data()), is_applied,
                                           resolve_conflict, &except_table, nullptr, nullptr,
                                           SQLITE_CHANGESETAPPLY_NOSAVEPOINT));
}

}  // namespace vorlen::catalog
