/*
 * Runs one prepared statement: binds values by position, steps through the rows and reads columns
 * into C++ values. The templates bind and row set position_ to 0 and call the bind_next or
 * read_next overloads, which move it on with each parameter or column. Those overloads return
 * nothing: the first failure stays in error_ until finish_binding or row hands it out. A row can
 * be read only after step has answered true.
 */
#include "base/sqlite/statement.h"

#include <fmt/core.h>
#include <sqlite3.h>

namespace vorlen::sqlite {

// Runs when handle_ lets go of the statement. The reset ends a run that stopped between rows,
// which would otherwise keep its read transaction open in the cache.
void Statement::Return::operator()(sqlite3_stmt* handle) const {
  sqlite3_reset(handle);
  sqlite3_clear_bindings(handle);
  cache->give_back(handle);
}

SqlResult<bool> Statement::step() {
  const int code = sqlite3_step(handle_.get());
  if (code == SQLITE_ROW || code == SQLITE_DONE) return code == SQLITE_ROW;
  // The message belongs to the connection, so it is fetched before another call there can replace
  // it. A database in memory has no file name, and the field stays empty.
  sqlite3* db = sqlite3_db_handle(handle_.get());
  const char* file = sqlite3_db_filename(db, "main");
  return fail(Error{code, sqlite3_errmsg(db), file != nullptr ? file : ""});
}

int Statement::parameter_count() const {
  return sqlite3_bind_parameter_count(handle_.get());
}

int Statement::column_count() const {
  return sqlite3_column_count(handle_.get());
}

void Statement::rewind() {
  // SQLite refuses to bind to a statement that is between rows. The reset keeps the old bindings,
  // but finish_binding refuses a call with too few new ones.
  sqlite3_reset(handle_.get());
  position_ = 0;
  error_.reset();
}

SqlResult<void> Statement::finish_binding() {
  // With three values for two parameters the third has already failed with SQLITE_RANGE; the count
  // is tested first, and its message gives both numbers.
  if (position_ != parameter_count()) {
    return fail(Error{
        0, fmt::format("{} values were given for {} parameters", position_, parameter_count())});
  }
  // A moved-from optional still holds a value; the exchange is what empties it.
  if (error_) return fail(*std::exchange(error_, std::nullopt));
  return {};
}

void Statement::note_binding(int code) {
  if (code != SQLITE_OK && !error_) error_ = Error{code, sqlite3_errstr(code)};
}

// SQLite counts parameters from 1 and columns from 0, hence ++position_ here and position_++ in
// read_next.
void Statement::bind_next(std::nullptr_t) {
  note_binding(sqlite3_bind_null(handle_.get(), ++position_));
}

void Statement::bind_next(std::int64_t number) {
  note_binding(sqlite3_bind_int64(handle_.get(), ++position_, number));
}

void Statement::bind_next(double number) {
  note_binding(sqlite3_bind_double(handle_.get(), ++position_, number));
}

// An empty view may have no address, which SQLite would take for NULL.
void Statement::bind_next(std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need only last for this call.
  note_binding(sqlite3_bind_text64(handle_.get(), ++position_, text.empty() ? "" : text.data(),
                                   text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Statement::bind_next(ByteView blob) {
  note_binding(sqlite3_bind_blob64(handle_.get(), ++position_,
                                   blob.empty() ? "" : blob.text().data(), blob.size(),
                                   SQLITE_TRANSIENT));
}

void Statement::bind_next(const Value& value) {
  std::visit([this](const auto& held) { this->bind_next(held); }, value);
}

// An empty vector binds nothing and takes up no parameter.
void Statement::bind_next(const std::vector<Value>& values) {
  for (const Value& value : values) bind_next(value);
}

// Moves on only past a NULL, so after false the next read_next gets the same column. The range
// test keeps a missing column from passing as an empty optional.
bool Statement::skip_null() {
  if (position_ >= column_count() || sqlite3_column_type(handle_.get(), position_) != SQLITE_NULL) {
    return false;
  }
  ++position_;
  return true;
}

void Statement::refuse_column(std::string_view why) {
  if (error_) return;
  // position_ is already past the refused column: for the second one it is 2, the number shown,
  // and SQLite's index is 1.
  const char* name = sqlite3_column_name(handle_.get(), position_ - 1);
  error_ = Error{
      0, fmt::format("column {} ({}) {}", position_, name != nullptr ? name : "missing", why)};
}

void Statement::read_next(std::int64_t& out) {
  const int column = position_++;
  // SQLite would convert silently and read the text abc as 0. A refused column leaves `out` as it
  // was.
  if (sqlite3_column_type(handle_.get(), column) != SQLITE_INTEGER)
    return refuse_column("is no integer");
  out = sqlite3_column_int64(handle_.get(), column);
}

void Statement::read_next(double& out) {
  const int column = position_++;
  const int type = sqlite3_column_type(handle_.get(), column);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return refuse_column("is no number");
  out = sqlite3_column_double(handle_.get(), column);
}

void Statement::read_next(std::string& out) {
  const int column = position_++;
  if (sqlite3_column_type(handle_.get(), column) != SQLITE_TEXT) return refuse_column("is no text");
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle_.get(), column));
  // The length comes from SQLite and not from a terminator, so text with NUL bytes inside stays
  // whole.
  out.assign(text, static_cast<std::size_t>(sqlite3_column_bytes(handle_.get(), column)));
}

void Statement::read_next(Bytes& out) {
  const int column = position_++;
  if (sqlite3_column_type(handle_.get(), column) != SQLITE_BLOB) return refuse_column("is no blob");
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(handle_.get(), column));
  // An empty blob comes as a null pointer with size 0, which makes an empty range.
  out.assign(bytes, bytes + sqlite3_column_bytes(handle_.get(), column));
}

void Statement::read_next(Value& out) {
  if (skip_null()) {
    out = nullptr;
    return;
  }
  switch (sqlite3_column_type(handle_.get(), position_)) {
    case SQLITE_INTEGER: return read_next(out.emplace<std::int64_t>());
    case SQLITE_FLOAT: return read_next(out.emplace<double>());
    case SQLITE_TEXT: return read_next(out.emplace<std::string>());
    default: return read_next(out.emplace<Bytes>());
  }
}

std::size_t Statement::read_position(const NameSet& set, bool as_number) {
  std::optional<std::size_t> position;
  if (as_number) {
    position = static_cast<std::size_t>(read_integer());
  } else {
    std::string name;
    read_next(name);
    position = set.find(name);
  }
  // A negative number has become a huge std::size_t, so this one comparison refuses it too. The 0
  // returned after a refusal is never seen, because row fails on error_.
  if (position && *position < set.names().size()) return *position;
  refuse_column(fmt::format("is no {}", set.type_name()));
  return 0;
}

}  // namespace vorlen::sqlite
