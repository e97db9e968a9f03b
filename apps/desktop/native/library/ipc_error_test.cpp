/*
 * Checks which texts are read as ids and times, and what of a root error reaches the interface.
 */
#include "native/library/ipc_error.h"

#include <gtest/gtest.h>

namespace vorlen::ipc {
namespace {

TEST(IpcError, AnIdIsAPositiveDecimalAndNothingElse) {
  for (const char* text : {"7", "+7", "007"}) EXPECT_EQ(parse_id(text).value_or(0), 7);
  // The last text is one more than the largest signed 64-bit value.
  for (const char* text : {"0", "-7", "", "+", " 7", "7 ", "1e3", "0x10", "9223372036854775808"}) {
    EXPECT_FALSE(parse_id(text)) << text;
  }
  EXPECT_EQ(root_id("0").error().code, IpcErrorCode::invalid_root_id);
  EXPECT_EQ(parse_timestamp("-1").value_or(0), -1);
}

TEST(IpcError, ARootErrorKeepsItsCodeButNotAlwaysItsText) {
  // Goes through every root code, so one added without an IPC code of the same name fails here.
  for (const auto code : all_values<catalog::RootErrorCode>()) {
    EXPECT_EQ(name_of(IpcErrorDto(catalog::RootError(code, "")).code), name_of(code));
  }
  // SQLite's own words must not appear in the JSON.
  EXPECT_EQ(json::write(IpcErrorDto(catalog::RootError(sqlite::Error{1, "no such table"}))),
            R"({"code":"root_catalog_failed","message":"the library root operation failed"})");
  EXPECT_EQ(IpcErrorDto(catalog::RootError::unreachable_target({})).message,
            "the chosen location cannot be opened");
}

}  // namespace
}  // namespace vorlen::ipc
