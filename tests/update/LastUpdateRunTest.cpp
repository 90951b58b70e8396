#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "update/LastUpdateRun.h"

namespace qb {
namespace {

constexpr const char* kStamp = "2026-12-13 08:58:54 UTC ";

TEST(LastUpdateRun, TellsFailuresTheirReasonAndWhetherTheServerAnswered) {
  struct Row {
    std::string line;
    bool failed;
    std::string failure;
    std::optional<bool> answered;
  };
  const std::string summary = "update run: 11 tables, 3 changed records, 2 files downloaded, ";
  const Row rows[] = {
      {summary + "0 failures, 0 refused, 40 ms", false, "", true},
      // An older line without a reason: its count of failures.
      {summary + "4 failures, 0 refused, 40 ms", true, "4 requests or downloads failed", true},
      {summary + "4 failures, 0 refused, 40 ms" +
           FailedRunSuffix("4 requests or downloads failed; see the log"),
       true, "4 requests or downloads failed; see the log", true},
      {"update run: 11 tables, 0 changed records, 0 files downloaded, 11 failures, 0 refused, "
       "9 ms" + FailedRunSuffix(NoAnswerReason("http://127.0.0.1:9", 11)),
       true,
       "the catalogue server http://127.0.0.1:9 answered none of the 11 table requests; see "
       "the log for each",
       false},
      {"update run: not run" +
           FailedRunSuffix("no catalogue server is configured; set [Catalogue] url"),
       true, "no catalogue server is configured; set [Catalogue] url", std::nullopt},
  };
  for (const Row& row : rows) {
    const std::string line = kStamp + row.line;
    EXPECT_EQ(LastUpdateRunFailed(line), row.failed) << line;
    EXPECT_EQ(LastUpdateRunFailure(line), row.failure) << line;
    EXPECT_EQ(CatalogueServerAnswered(line), row.answered) << line;
  }
}

}  // namespace
}  // namespace qb
