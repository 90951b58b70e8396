#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalog/CatalogueDb.h"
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

}  // namespace
}  // namespace qb
