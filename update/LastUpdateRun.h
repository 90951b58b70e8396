// The summary of the last update run, kept between runs for --status, the
// status window and the tray: one line in
// $XDG_STATE_HOME/Tavrim/Quillbox/last-update-run, outside the data folder so
// that nothing the catalogue server sends can reach it. A run that failed,
// or could not run at all, ends its line with "(failed: <reason>)".
//
// Thread contract: Record runs on the thread of the update run (one at a
// time); the file is replaced whole, so a reader sees the old or the new line.
#pragma once

#include <optional>
#include <string>

namespace qb {

std::string LastUpdateRunPath();

// Stores "<local time> <summary>"; a failure is logged and otherwise ignored.
void RecordLastUpdateRun(const std::string& summary);

// The stored line; nullopt when no run was recorded.
std::optional<std::string> ReadLastUpdateRun();

// The "(failed: <reason>)" ending a summary gets for `reason`.
std::string FailedRunSuffix(const std::string& reason);

// True when the stored line `line` tells of a run that had failures or did
// not run.
bool LastUpdateRunFailed(const std::string& line);

// Why the run of `line` failed: the reason it names, else (an older line
// without one) the count of its failures; empty when it did not fail.
std::string LastUpdateRunFailure(const std::string& line);

// Whether the catalogue server answered the run of `line`: nullopt when the
// line does not say (no run was made, or it names no server's silence).
std::optional<bool> CatalogueServerAnswered(const std::string& line);

// The reason of a run in which the catalogue server answered none of the
// `tables` table requests.
std::string NoAnswerReason(const std::string& url, size_t tables);

}  // namespace qb
