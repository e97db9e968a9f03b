#pragma once

#include <string>

#include "base/result.h"
#include "base/sqlite/error.h"

namespace vorlen::catalog::search {

struct SearchError {
  enum class Kind { invalid, stale, sqlite };

  Kind kind;
  // Fixed words, which never repeat what was typed, or the database's own.
  std::string detail;
  bool is_busy = false;

  SearchError(const sqlite::Error& error)
      : kind(Kind::sqlite), detail(error.message), is_busy(error.is_busy()) {}
  static SearchError invalid(std::string why) { return {Kind::invalid, std::move(why)}; }
  // The catalog has changed since the search was prepared.
  static SearchError stale() { return {Kind::stale, ""}; }

  std::string message() const {
    if (kind == Kind::stale) return "search scope is stale";
    return (kind == Kind::invalid ? "invalid search: " : "sqlite error: ") + detail;
  }

 private:
  SearchError(Kind kind, std::string detail) : kind(kind), detail(std::move(detail)) {}
};

template <class T>
using Searched = Result<T, SearchError>;

}  // namespace vorlen::catalog::search
