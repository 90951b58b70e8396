// The print job of a finished print session, run on the UI thread: chooses the
// queue and its media for the session's sheet, asks the user through the
// print dialog when dialogs are shown, and prints every page at the sheet's
// size, unscaled, at the queue's resolution. Without dialogs the job goes
// straight to the chosen queue.
//
// The printer is chosen for each print: the queue remembered for the
// session's sheet (PrinterMemory) when it still exists, else the default
// destination at that moment; a confirmed dialog remembers its queue for the
// sheet. Nothing of an earlier print carries over.
//
// The media is the queue's own for the sheet (MediaChoice): the document's
// page is that media as it feeds, with the design drawn on it upright, or
// turned a quarter counter-clockwise where the media holds the sheet only
// that way, and CUPS is told not to turn or scale it again. A sheet without
// media of its extent, or a queue whose loaded media is another size, still
// prints, unscaled, and its outcome carries the reason "media-mismatch" with
// both sizes in words. Each print's log line names the media and how the
// design lies on it. The print dialog resets the paper to the chosen
// printer's default while it opens, so once it is accepted the media is set
// again (chosen anew when the user picked another queue), unless the user
// accepted the dialog's printer properties (which open on the chosen media,
// PrintPropertiesPreset): the paper accepted there is the user's choice.
// The copies are the dialog's (preset from the session). A queue's document is drawn into a
// temporary file and handed to CUPS by the job itself, so that the job id
// logged and kept is the one CUPS gave this submission.
//
// Outcomes: every job ends its session in state 2 with its pages deleted (and
// their bytes given back to the all-sessions budget) before it returns:
// sent, cancelled in the dialog, failed, without a printer, or not new. Each
// is logged (dialog opened, cancelled, sent with destination, sheet, copies
// and CUPS job id, or failed and why) and recorded in the outcomes: dialog,
// cancelled, failed with the reason, queued with the job (then followed by
// the watch), or completed for a file. A scheduler that cannot be reached
// fails the print before any dialog opens.
//
// Thread contract: PrintSession on the UI thread only (the dialog runs a
// nested event loop, so other posted work may run while it is open);
// PrintWithoutDialog on any thread.
#pragma once

#include <QPrinter>
#include <QString>
#include <string>

class QWidget;

namespace qb {

class CPrintSession;
class PrintJobWatch;
class PrintOutcomes;

// True when `printer` has somewhere to print to: a named destination, or a
// file when it writes PDF.
bool HasPrinter(const QPrinter& printer);

// The print dialog's title: the sheet (width x height in millimetres as it
// lies) and the page count, in the user's language.
QString PrintDialogTitle(const CPrintSession& session, int pageCount);
// The name of the job in the print system: the server, the session, the sheet
// and the page count ("Quillbox print 3 - 100 x 50 mm, 2 pages").
QString PrintJobName(const CPrintSession& session, int pageCount);
// The page `printer` is set to, for the log ("A5 148 x 210 mm portrait").
std::string SheetText(const QPrinter& printer);

// Runs the print job of `session` (null: nothing) on `printer`, the printer
// object the application keeps (its destination and page are set anew for
// each print). `outcomes` (may be
// null) records what became of it; `watch` (may be null) follows its CUPS job.
void PrintSession(CPrintSession* session, QPrinter* printer, bool showDialog,
                  PrintOutcomes* outcomes = nullptr, PrintJobWatch* watch = nullptr);

// Runs the print job of `session` (null: nothing) without a dialog and
// without Qt's printer objects: the queue and its media are asked of the
// scheduler within bounded time, the document is drawn into a PDF file and
// handed to CUPS. Any thread; it touches no object of the UI thread.
void PrintWithoutDialog(CPrintSession* session, PrintOutcomes* outcomes = nullptr,
                        PrintJobWatch* watch = nullptr);

}  // namespace qb
