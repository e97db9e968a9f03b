/*
 * Runs the connection against a small table in memory: typed rows, refused conversions, rollback,
 * and statements that overlap or are interrupted. Each test opens its own database through
 * shoots(), which starts with one row, and the row counts in the transaction tests build on that.
 */
#include "base/sqlite/connection.h"

#include <gtest/gtest.h>

#include "testing/must.h"

namespace vorlen::sqlite {
namespace {

using testing::must;
using testing::must_fail;

NAMED_ENUM(Genre, wedding, portrait);

// The fields stand in the order of the table's columns, as SELECT * delivers them. The optional
// ones may be NULL.
struct ShootRow {
  std::int64_t id;
  std::string name;
  std::optional<std::int64_t> cover;
  std::optional<Genre> genre;
};

// The cover is 300 so that it fits an int but not a std::uint8_t.
Connection shoots() {
  Connection db = must(Connection::open(":memory:", Access::create));
  must(db.execute_batch(
      "CREATE TABLE shoots (id INTEGER PRIMARY KEY, name TEXT UNIQUE, cover, genre);"
      "INSERT INTO shoots VALUES (1, 'a', 300, 'wedding');"));
  return db;
}

std::int64_t count(Connection& db) {
  return must(db.one<std::int64_t>("SELECT count(*) FROM shoots"));
}

TEST(Sqlite, RowsAreTyped) {
  Connection db = shoots();
  // A default string_view has a null data pointer, yet it must be stored as empty text and not as
  // NULL.
  EXPECT_EQ(must(db.execute("INSERT INTO shoots VALUES (?1, ?2, ?3, ?4)", 2, std::string_view(),
                            std::nullopt, Genre::portrait)),
            1);
  const auto rows =
      must(db.all<ShootRow>("SELECT * FROM shoots WHERE id IN (?1, ?2)", std::vector<Value>{1, 2}));
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0].cover, 300);
  EXPECT_EQ(rows[1].name, "");
  EXPECT_EQ(rows[1].cover, std::nullopt);
  EXPECT_EQ(rows[1].genre, Genre::portrait);
  EXPECT_EQ(must(db.one<std::pair<bool, Bytes>>("SELECT 1, ?1", Bytes{0, 1})),
            std::pair(true, Bytes{0, 1}));
  // No row and a row holding NULL are different cases: optional answers the first with nullopt,
  // while one needs a row and leaves NULL to the row type.
  EXPECT_EQ(must(db.optional<int>("SELECT id FROM shoots WHERE id = 9")), std::nullopt);
  EXPECT_EQ(must(db.one<std::optional<int>>("SELECT NULL")), std::nullopt);
}

TEST(Sqlite, MistakesAreErrorsAndNotWrongValues) {
  Connection db = shoots();
  EXPECT_FALSE(db.one<int>("SELECT NULL"));
  EXPECT_FALSE(db.one<int>("SELECT name FROM shoots"));
  // 300 is above 255, the largest value of the type.
  EXPECT_FALSE(db.one<std::uint8_t>("SELECT cover FROM shoots"));
  // The name is "a", which is no enumerator of Genre.
  EXPECT_FALSE(db.one<Genre>("SELECT name FROM shoots"));
  // Two columns cannot fill four fields.
  EXPECT_FALSE(db.one<ShootRow>("SELECT id, name FROM shoots"));
  EXPECT_FALSE(db.one<int>("SELECT id FROM shoots WHERE id = 9"));
  // Two parameters but one argument: the statement must fail and not run with the second one
  // unbound.
  EXPECT_FALSE(db.execute("DELETE FROM shoots WHERE id = ?1 OR id = ?2", 1));
  EXPECT_FALSE(db.execute("SELECT 1; DELETE FROM shoots"));
  EXPECT_TRUE(must_fail(db.execute("INSERT INTO shoots (name) VALUES ('a')")).is_constraint());
  // The first row is still there, so neither DELETE above has run.
  EXPECT_EQ(count(db), 1);
}

TEST(Sqlite, TransactionsRollBackUnlessCommitted) {
  Connection db = shoots();
  {
    // Never committed, so the end of this block brings the deleted row back.
    const Transaction abandoned = must(db.begin_immediate());
    must(db.execute("DELETE FROM shoots"));
  }
  Transaction outer = must(db.begin_immediate());
  must(db.execute("INSERT INTO shoots (name) VALUES ('b')"));
  {
    const Transaction inner = must(db.savepoint());
    must(db.execute("DELETE FROM shoots"));
  }
  must(outer.commit());
  // The row from the start and 'b'. Only the DELETE inside the savepoint was undone.
  EXPECT_EQ(count(db), 2);
}

// A write that is still under way refuses the rollback. Its connection must not stay inside the
// transaction, where whatever it ran next would wait to be committed with it.
TEST(Sqlite, ARollbackThatIsRefusedIsOwedAndMadeBeforeTheNextStatement) {
  for (const bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "savepoint" : "transaction");
    Connection db = shoots();
    std::optional<Transaction> outer;
    if (nested) outer.emplace(must(db.begin_immediate()));
    std::optional<Transaction> abandoned(must(nested ? db.savepoint() : db.begin_immediate()));
    // The transaction is dropped at the first returned row, while the INSERT is still under way.
    // At the second row the reset finds nothing left to do.
    must(db.each<std::int64_t>("INSERT INTO shoots (name) VALUES ('b'), ('c') RETURNING id",
                               [&](std::int64_t) { abandoned.reset(); }));
    if (nested) {
      // The commit first settles the owed rollback, which ends the whole transaction, so COMMIT
      // then has nothing to commit and fails.
      EXPECT_FALSE(outer->commit()) << "what the savepoint wrote is not committed";
    }
    outer.reset();
    // Without a savepoint, this query is the next statement and triggers the owed rollback.
    // Neither 'b' nor 'c' remains.
    EXPECT_EQ(count(db), 1);
    EXPECT_FALSE(db.in_transaction());
  }
}

TEST(Sqlite, AStatementCanRunInsideItselfAndBeInterrupted) {
  InterruptHandle handle;
  {
    Connection db = shoots();
    handle = db.interrupt_handle();
    constexpr std::string_view two = "VALUES (1), (2)";
    std::size_t rows = 0;
    must(db.each<int>(two, [&](int) { rows += must(db.all<int>(two)).size(); }));
    // Two outer rows, each with an inner run of two rows.
    EXPECT_EQ(rows, 4U);
    // The interrupt arrives during the visit to a row, so it is the next step that fails.
    const Error error = must_fail(db.each<int>(two, [&](int) { handle.interrupt(); }));
    EXPECT_EQ(classify(error), Failure::expected(ErrorCode::cancelled));
  }
  EXPECT_TRUE(handle.is_closed());
  // The handle outlives its connection, finds a null pointer and does nothing.
  handle.interrupt();
}

}  // namespace
}  // namespace vorlen::sqlite
