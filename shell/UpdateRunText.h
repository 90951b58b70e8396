// The words the desktop shows for the last update run (the status window,
// the tray's tooltip, a notification), in the desktop's language: the
// stored summary line and its failure are English for the log and --status,
// and are put into the user's language here where their form is known.
//
// Thread contract: UI thread only (uses the installed translators).
#pragma once

#include <QString>
#include <string>

namespace qb {

// The stored line `line` (LastUpdateRun) as the window shows it.
QString LastRunText(const std::string& line);

// "The catalogue update failed: ..." for the recorded `reason`.
QString RunFailureText(const std::string& reason);

}  // namespace qb
