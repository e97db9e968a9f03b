#pragma once

#include <string>

#include "base/failure.h"

namespace vorlen::sqlite {

// A failure of SQLite, or of reading what it answered.
struct Error {
  int extended_code = 0;  // 0 when the failure is not SQLite's own, such as a missing row.
  std::string message;
  // The file of the connection that failed, where it is known and is a file.
  std::string database = {};

  int primary_code() const { return extended_code & 0xFF; }
  bool is_busy() const;  // Or locked.
  bool is_interrupted() const;
  bool is_constraint() const;
  bool is_full() const;  // The disk that holds the database, or its temporary files, is full.
};

Failure classify(const Error& error);

}  // namespace vorlen::sqlite

namespace vorlen {

template <class T>
using SqlResult = Result<T, sqlite::Error>;

}  // namespace vorlen
