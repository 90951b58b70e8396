#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

#include "catalog/CatalogueDb.h"
#include "catalog/SqliteHeap.h"

namespace qb {
namespace {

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
