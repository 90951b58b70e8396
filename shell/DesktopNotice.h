// Tells the desktop user that a label did not print, or that a catalogue
// update failed: a freedesktop notification over the session bus, one per
// outcome it is given. Where no
// session bus or notification service answers, the outcome's log line (made
// where the outcome was recorded) is all there is, and one line says why no
// notification was shown.
//
// The call is asynchronous: a service that is slow or never answers costs
// the UI thread nothing; it is given up after a few seconds, with a log line.
//
// Thread contract: UI thread only (the session bus connection is the UI
// thread's). Other threads post to it.
#pragma once

#include <string>

#include "output/PrintOutcome.h"

namespace qb {

// Shows "Label not printed" with the outcome's detail.
void ShowPrintNotice(const PrintOutcome& outcome);

// Shows "Catalogue not updated" with `reason` (the failure the last update
// run recorded).
void ShowUpdateNotice(const std::string& reason);

}  // namespace qb
