#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "base/for_each_member.h"
#include "base/named_enum.h"
#include "base/sqlite/error.h"

struct sqlite3_stmt;

namespace vorlen::sqlite {

// Any SQL value. A vector of them binds to as many parameters, for SQL that is put together.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string, Bytes>;

// A named enum is stored as its name, unless this is specialised right after its declaration.
// Any other enum is stored as its number.
template <class E>
inline constexpr bool stored_as_number = !NamedEnum<E>;

class StatementCache;

// A prepared statement on loan from its connection, which it must not outlive. Most code never
// sees one: `Connection` runs a statement in one call.
class Statement {
 public:
  Statement(sqlite3_stmt* handle, StatementCache& cache) : handle_(handle, Return{&cache}) {}

  // Starts afresh with `args` as ?1, ?2 and so on. Their number must be the statement's.
  template <class... Args>
  SqlResult<void> bind(const Args&... args) {
    rewind();
    (bind_next(args), ...);
    return finish_binding();
  }

  // Moves to the next row and answers whether there is one.
  SqlResult<bool> step();

  // The current row as a scalar, a pair, a tuple or a plain struct with one member for each column.
  // NULL needs an `optional`; a column of the wrong type or out of range is an error.
  template <class Row>
  SqlResult<Row> row() {
    Row result{};
    position_ = 0;
    read_next(result);
    if (error_) return fail(*std::exchange(error_, std::nullopt));
    return result;
  }

  int parameter_count() const;
  int column_count() const;

 private:
  struct Return {
    StatementCache* cache;
    void operator()(sqlite3_stmt* handle) const;
  };

  void rewind();
  SqlResult<void> finish_binding();
  void note_binding(int code);

  void bind_next(std::nullptr_t);
  void bind_next(std::nullopt_t) { bind_next(nullptr); }
  void bind_next(std::int64_t number);
  void bind_next(double number);
  void bind_next(std::string_view text);
  void bind_next(const std::string& text) { bind_next(std::string_view(text)); }
  void bind_next(const char* text) { bind_next(std::string_view(text)); }
  void bind_next(ByteView blob);
  void bind_next(const Bytes& blob) { bind_next(ByteView(blob)); }
  void bind_next(const Value& value);
  void bind_next(const std::vector<Value>& values);
  void bind_next(std::integral auto number) { bind_next(static_cast<std::int64_t>(number)); }

  template <class E>
    requires std::is_enum_v<E>
  void bind_next(E value) {
    if constexpr (stored_as_number<E>) {
      bind_next(static_cast<std::int64_t>(value));
    } else {
      bind_next(name_of(value));
    }
  }

  template <class T>
  void bind_next(const std::optional<T>& value) {
    value ? bind_next(*value) : bind_next(nullptr);
  }

  bool skip_null();
  // Refuses the column that was read last.
  void refuse_column(std::string_view why);

  void read_next(std::int64_t& out);
  void read_next(double& out);
  void read_next(std::string& out);
  void read_next(Bytes& out);
  void read_next(Value& out);
  void read_next(bool& out) { out = read_integer() != 0; }

  std::int64_t read_integer() {
    std::int64_t number = 0;
    read_next(number);
    return number;
  }

  template <class T>
  void read_next(std::optional<T>& out) {
    if (!skip_null()) read_next(out.emplace());
  }

  template <class T>
  void read_next(T& out) {
    if constexpr (std::is_integral_v<T>) {
      const std::int64_t number = read_integer();
      if (!std::in_range<T>(number)) refuse_column("is out of range");
      out = static_cast<T>(number);
    } else if constexpr (std::is_enum_v<T>) {
      read_enum(out);
    } else if constexpr (requires { std::tuple_size<T>::value; }) {
      std::apply([this](auto&... members) { (this->read_next(members), ...); }, out);
    } else {
      for_each_member(out, [this](auto& member) { this->read_next(member); });
    }
  }

  template <class E>
  void read_enum(E& out) {
    if constexpr (!NamedEnum<E>) {
      out = static_cast<E>(read_integer());
    } else {
      out = static_cast<E>(read_position(name_set(out), stored_as_number<E>));
    }
  }
  std::size_t read_position(const NameSet& set, bool as_number);

  std::unique_ptr<sqlite3_stmt, Return> handle_;
  int position_ = 0;  // Parameters bound, or columns read, so far.
  std::optional<Error> error_;
};

// Keeps the prepared statements of one connection between uses.
class StatementCache {
 public:
  virtual void give_back(sqlite3_stmt* handle) = 0;

 protected:
  ~StatementCache() = default;
};

}  // namespace vorlen::sqlite
