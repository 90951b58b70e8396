#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/CatalogueDb.h"
#include "catalog/SqliteHeap.h"
#include "catalog/Statement.h"

namespace qb {
namespace {

// The text of every value of `expression` rows as Statement::Text gives it,
// next to SQLite's own rendering of the same value (CAST AS TEXT).
TEST(StatementTest, TextOfEveryValueIsSqlitesOwnRendering) {
  std::optional<CatalogueDb> db = CatalogueDb::OpenFile(":memory:", CatalogueDb::Mode::kReadWrite);
  ASSERT_TRUE(db);
  const char* values[] = {
      "0", "7", "-1", "1234567890123", "9223372036854775807", "-9223372036854775807 - 1",
      "2.5", "-0.0", "1e300", "'text'", "''", "'日本語'", "x'00ff'", "NULL",
  };
  for (const char* value : values) {
    SCOPED_TRACE(value);
    Statement statement =
        db->Prepare(std::string("SELECT ") + value + ", CAST(" + value + " AS TEXT)");
    ASSERT_TRUE(statement.NextRow());
    const std::optional<std::string_view> expected = statement.Text(1);
    const std::optional<std::string_view> text = statement.Text(0);
    ASSERT_EQ(text.has_value(), expected.has_value());
    if (text) {
      EXPECT_EQ(std::string(*text), std::string(*expected));
    }
  }
}

// Each integer column has its own text: views of several columns of one row
// stay as they were while the others are read, and a later row replaces them.
TEST(StatementTest, IntegerTextsOfOneRowHoldTogether) {
  std::optional<CatalogueDb> db = CatalogueDb::OpenFile(":memory:", CatalogueDb::Mode::kReadWrite);
  ASSERT_TRUE(db);
  Statement statement = db->Prepare("SELECT 1, -22, 333 UNION ALL SELECT 4, 55, -666");
  std::vector<std::string> rows;
  while (statement.NextRow()) {
    const std::string_view first = *statement.Text(0);
    const std::string_view second = *statement.Text(1);
    const std::string_view third = *statement.Text(2);
    rows.push_back(std::string(first) + "|" + std::string(second) + "|" + std::string(third));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"1|-22|333", "4|55|-666"}));
}

// SQLite's memory is held under the limit for the whole process: a block
// that would pass it is refused, a statement that needs one fails with
// SQLITE_NOMEM and the connection goes on; what SQLite frees is counted back.
TEST(SqliteHeapTest, AllocationsPastTheLimitFailAndFreedBlocksAreCountedBack) {
  LimitSqliteHeap(kSqliteHeapLimit);
  EXPECT_EQ(sqlite3_malloc64(static_cast<sqlite3_uint64>(kSqliteHeapLimit) + 1), nullptr);
  const int64_t before = SqliteHeapUsed();
  void* block = sqlite3_malloc64(1 << 20);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(SqliteHeapUsed() - before, 1 << 20);
  block = sqlite3_realloc64(block, 4 << 20);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(SqliteHeapUsed() - before, 4 << 20);
  EXPECT_EQ(sqlite3_realloc64(block, static_cast<sqlite3_uint64>(kSqliteHeapLimit) + 1), nullptr);
  sqlite3_free(block);
  EXPECT_EQ(SqliteHeapUsed(), before);

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, &sqlite3_close_v2);
  // A sort held in memory, of more bytes than the limit.
  ASSERT_EQ(sqlite3_exec(raw, "PRAGMA temp_store=MEMORY; PRAGMA cache_size=-1000000", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(raw,
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                         "LIMIT 400000) SELECT randomblob(1000) AS b FROM n ORDER BY b",
                         nullptr, nullptr, nullptr),
            SQLITE_NOMEM);
  EXPECT_EQ(sqlite3_exec(raw, "SELECT 1", nullptr, nullptr, nullptr), SQLITE_OK);
}

}  // namespace
}  // namespace qb
