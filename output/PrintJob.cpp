#include "output/PrintJob.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QDir>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QTemporaryFile>
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <cmath>
#include <utility>
#include <vector>

#include "output/CPrintSession.h"
#include "output/CupsScheduler.h"
#include "output/PrintJobWatch.h"
#include "output/PrinterMemory.h"
#include "output/PageBands.h"
#include "output/PaperSize.h"
#include "output/PrintPropertiesPreset.h"
#include "output/MediaChoice.h"
#include "output/RenderPage.h"
#include "util/Log.h"

namespace qb {
namespace {

// Width and height of the session's sheet as it lies, in millimetres.
QSizeF OrientedSheet(const CPrintSession& session) {
  const double shorter = std::min(session.m_widthMm, session.m_heightMm);
  const double longer = std::max(session.m_widthMm, session.m_heightMm);
  return IsLandscape(session.m_widthMm, session.m_heightMm, session.m_nOrientation)
             ? QSizeF(longer, shorter)
             : QSizeF(shorter, longer);
}

// The rendered sheet's size in device pixels, as it lies: from the printer's
// resolution, else from the physical page height and the paper length.
QSize TargetSize(const CPrintSession& session, QPrinter* printer) {
  const QSizeF sheet = OrientedSheet(session);
  if (printer->resolution() > 0) {
    return MmToDevice(sheet.width(), sheet.height(), printer->resolution());
  }
  const int physicalHeight = printer->paperRect(QPrinter::DevicePixel).toRect().height();
  const double inches = printer->pageLayout().fullRect(QPageLayout::Inch).height();
  if (physicalHeight > 0 && inches > 0) {
    return MmToDevice(sheet.width(), sheet.height(), static_cast<int>(physicalHeight / inches));
  }
  return QSize(0, 0);
}

// True when the user accepted the print dialog's printer properties, whose
// paper is then the user's choice. The properties dialog is the print
// dialog's child; it keeps its result until the printer changes (which makes
// a new one).
bool UserChosePaper(const QPrintDialog& dialog) {
  const auto children = dialog.findChildren<QDialog*>();
  return std::any_of(children.begin(), children.end(), [](const QDialog* child) {
    return qstrcmp(child->metaObject()->className(), "QPrintPropertiesDialog") == 0 &&
           child->result() == QDialog::Accepted;
  });
}

std::string Destination(const QPrinter& printer) {
  return printer.outputFormat() == QPrinter::PdfFormat
             ? "file " + printer.outputFileName().toStdString()
             : printer.printerName().toStdString();
}

std::string Millimetres(double value) {
  const double rounded = std::round(value * 10) / 10;
  std::string text = std::to_string(rounded);
  text.erase(text.find_last_not_of('0') + 1);
  if (!text.empty() && text.back() == '.') {
    text.pop_back();
  }
  return text;
}


constexpr std::chrono::seconds kQuestionBudget{2};
// Handing a document to a local scheduler takes well under this; a scheduler
// that stops answering fails the print instead of holding the dialogs.
constexpr std::chrono::seconds kSubmitBudget{60};

std::string Tr(const char* text) {
  return QCoreApplication::translate("qb::PrintJob", text).toStdString();
}

// The options CUPS gets with the document: the media chosen, copies,
// collation, sides, and the printer options the user set in the dialog's
// printer properties. The document's pages have the media's own shape with
// the design already turned onto it where it must be, so the orientation is
// portrait and nothing is scaled: CUPS must neither turn nor fit it again.
std::vector<std::pair<std::string, std::string>> CupsOptions(QPrinter& printer,
                                                            const std::string& media) {
  std::vector<std::pair<std::string, std::string>> options;
  const QPageLayout layout = printer.pageLayout();
  options.emplace_back("media", media.empty() ? layout.pageSize().key().toStdString() : media);
  options.emplace_back("orientation-requested", "3");
  options.emplace_back("print-scaling", "none");
  const int copies = printer.copyCount();
  if (copies > 1) {
    options.emplace_back("copies", std::to_string(copies));
    if (printer.collateCopies()) {
      options.emplace_back("Collate", "True");
    }
  }
  switch (printer.duplex()) {
    case QPrinter::DuplexNone:
      options.emplace_back("sides", "one-sided");
      break;
    case QPrinter::DuplexAuto:
      options.emplace_back("sides", layout.orientation() == QPageLayout::Portrait
                                        ? "two-sided-long-edge"
                                        : "two-sided-short-edge");
      break;
    case QPrinter::DuplexLongSide:
      options.emplace_back("sides", "two-sided-long-edge");
      break;
    case QPrinter::DuplexShortSide:
      options.emplace_back("sides", "two-sided-short-edge");
      break;
  }
  // The properties dialog keeps its printer options as name, value pairs
  // under this engine key.
  constexpr auto kCupsOptionsKey = static_cast<QPrintEngine::PrintEnginePropertyKey>(0xfe00);
  const QStringList chosen = printer.printEngine()->property(kCupsOptionsKey).toStringList();
  for (qsizetype i = 0; i + 1 < chosen.size(); i += 2) {
    options.emplace_back(chosen[i].toStdString(), chosen[i + 1].toStdString());
  }
  return options;
}

// The queue for this print: the one remembered for the
// session's sheet when it still exists, else the default destination as CUPS
// names it now (a remembered queue that is gone is logged). Nothing of an
// earlier print carries over: without either, none (empty).
std::string ChooseQueue(const CPrintSession& session,
                        const CupsScheduler::Destinations& destinations) {
  const std::vector<CupsPrinterFacts>& queues = destinations.printers;
  const std::string remembered = RecallPrinter(session.m_widthMm, session.m_heightMm);
  const bool present = std::any_of(queues.begin(), queues.end(), [&](const CupsPrinterFacts& q) {
    return q.name == remembered;
  });
  std::string chosen = destinations.defaultName;
  if (!remembered.empty() && present) {
    chosen = remembered;
  } else if (!remembered.empty()) {
    LogInfo("print session " + session.m_strId + ": the printer " + remembered +
            " remembered for " + SheetKey(session.m_widthMm, session.m_heightMm) +
            " is gone; using the default " + (chosen.empty() ? std::string("(none)") : chosen));
  }
  return chosen;
}

// Sets `printer` to ChooseQueue's queue, as a queue (not a file).
void ChoosePrinter(const CPrintSession& session, const CupsScheduler::Destinations& destinations,
                   QPrinter* printer) {
  printer->setOutputFileName(QString());
  printer->setOutputFormat(QPrinter::NativeFormat);
  printer->setPrinterName(QString::fromStdString(ChooseQueue(session, destinations)));
}

// Remembers the queue the user confirmed for the session's sheet.
void RememberChoice(const CPrintSession& session, const QPrinter& printer) {
  if (printer.outputFormat() != QPrinter::NativeFormat || printer.printerName().isEmpty()) {
    return;
  }
  const std::string chosen = printer.printerName().toStdString();
  if (RecallPrinter(session.m_widthMm, session.m_heightMm) == chosen) {
    return;
  }
  const std::string sheet = SheetKey(session.m_widthMm, session.m_heightMm);
  if (const Result<> written = RememberPrinter(session.m_widthMm, session.m_heightMm, chosen);
      !written) {
    LogError("cannot remember printer " + chosen + " for " + sheet + ": " + written.Error());
    return;
  }
  LogInfo("printer " + chosen + " remembered for " + sheet);
}

// Draws every page of `session` on `printer`: the pages drawn, or -1 when the
// document cannot be started.
// `turned`: the design lies a quarter turn counter-clockwise on the page (its
// top-left corner at the paper's bottom-left), unscaled.
// `device` is begun here; `target` is the sheet in device pixels as it lies,
// `paper` the device's whole page in device pixels, (0, 0) its corner.
int DrawPages(CPrintSession& session, QPagedPaintDevice* device, QSize target, QSize paper,
              const std::string& what, bool turned) {
  const int pageCount = session.PageCount();
  QPainter painter;
  if (!painter.begin(device)) {
    return -1;
  }
  LogDebug(what + ": " + std::to_string(pageCount) + " page(s), sheet " +
           std::to_string(target.width()) + " x " + std::to_string(target.height()) +
           " px on a page of " + std::to_string(paper.width()) + " x " +
           std::to_string(paper.height()) + " px");
  bool firstPage = true;
  int printed = 0;
  for (int key = 0; key < pageCount; ++key) {
    // The page is read from the session's page file and drawn band by band,
    // so that printing holds a band of a page, not the page.
    const Result<std::string> encoded = session.EncodedPage(static_cast<unsigned>(key));
    std::optional<PageBands> bands;
    if (encoded) {
      bands.emplace(*encoded);
    }
    if (!bands || bands->Size().isEmpty()) {
      LogError(what + ": page " + std::to_string(key) + " is missing");
      continue;
    }
    if (!firstPage && !device->newPage()) {
      LogError(what + ": the printer refused page " + std::to_string(key));
      break;
    }
    firstPage = false;
    QRect page(QPoint(0, 0), paper);
    painter.save();
    if (turned) {
      // Design (x, y) lands at paper (y, height - x).
      painter.translate(0, page.height());
      painter.rotate(-90);
      page = QRect(0, 0, page.height(), page.width());
    }
    if (!RenderPageBands(&*bands, &painter, target.width(), target.height(), page, 0, 0)) {
      LogError(what + ": page " + std::to_string(key) + " could not be drawn in full");
    }
    painter.restore();
    ++printed;
  }
  if (!painter.end()) {
    LogError(what + ": the document could not be finished");
    return 0;
  }
  return printed;
}

// How this print lies on its queue: the media chosen from what the queue
// supports, what the queue says is loaded when that differs (words), and the
// queue's resolution (0: the printer object's own).
struct MediaPlan {
  MediaChoice choice;
  std::optional<std::string> loaded;
  int resolution = 0;
};

// The queue's resolution, when it says one.
void ApplyResolution(const MediaPlan& plan, QPrinter* printer) {
  if (plan.resolution >= 100 && plan.resolution <= 2400) {
    printer->setResolution(plan.resolution);
  }
}

// The page of `printer` becomes the chosen media as it feeds, portrait, and
// its resolution the queue's. Called again after anything that may reset
// the page (the dialog, the switch to the document file).
void ApplyMedia(const MediaPlan& plan, QPrinter* printer) {
  printer->setPageSize(QPageSize(QSizeF(plan.choice.width, plan.choice.length),
                                 QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
  printer->setPageOrientation(QPageLayout::Portrait);
  ApplyResolution(plan, printer);
}

// For a file, where no media is fed: the sheet's standard paper (or a custom
// size) in portrait form, turned by the orientation, as a print dialog
// shows paper ("A4, landscape"); the page is the sheet as it lies.
void ApplySheetToFile(const MediaPlan& plan, QPrinter* printer) {
  const QSizeF sheet(plan.choice.width, plan.choice.length);
  const bool wide = sheet.width() > sheet.height();
  const QSizeF portrait = wide ? sheet.transposed() : sheet;
  const QPageSize::PageSizeId id =
      QPageSize::id(portrait, QPageSize::Millimeter, QPageSize::ExactMatch);
  printer->setPageSize(id != QPageSize::Custom
                           ? QPageSize(id)
                           : QPageSize(portrait, QPageSize::Millimeter, QString(),
                                       QPageSize::ExactMatch));
  printer->setPageOrientation(wide ? QPageLayout::Landscape : QPageLayout::Portrait);
  ApplyResolution(plan, printer);
}

// Asks the queue `printer` names about its media and chooses the one for the
// session's sheet; a queue that cannot be asked gets a custom size of the
// sheet (logged).
MediaPlan PlanMediaOn(const CPrintSession& session, const std::string& queue,
                      const std::string& what) {
  const QSizeF sheet = OrientedSheet(session);
  MediaPlan plan;
  std::vector<std::string> supported;
  std::vector<std::string> ready;
  if (!queue.empty()) {
    const Result<CupsPrinterFacts> facts = CupsScheduler(kQuestionBudget).PrinterMedia(queue);
    if (facts) {
      supported = facts->media;
      ready = facts->ready;
      plan.resolution = facts->resolution;
    } else {
      LogInfo(what + ": the media of " + queue + " cannot be read (" + facts.Error() +
              "); printing on a custom size of the sheet");
    }
  }
  plan.choice = ChooseMedia(sheet.width(), sheet.height(), supported);
  plan.loaded = LoadedMediaMismatch(plan.choice, ready);
  return plan;
}

// PlanMediaOn the queue `printer` names, applied to it.
MediaPlan PlanMedia(const CPrintSession& session, QPrinter* printer, const std::string& what) {
  const MediaPlan plan = PlanMediaOn(session, printer->printerName().toStdString(), what);
  ApplyMedia(plan, printer);
  return plan;
}

// The plan when the user chose the paper in the dialog's printer
// properties: that paper as it lies, the design turned when the paper lies
// the other way.
MediaPlan PaperFromDialog(const CPrintSession& session, const QPrinter& printer) {
  const QSizeF sheet = OrientedSheet(session);
  const QRectF paper = printer.pageLayout().fullRect(QPageLayout::Millimeter);
  MediaPlan plan;
  plan.choice.media = printer.pageLayout().pageSize().key().toStdString();
  plan.choice.width = paper.width();
  plan.choice.length = paper.height();
  plan.choice.turned = (sheet.width() > sheet.height()) != (paper.width() > paper.height()) &&
                       sheet.width() != sheet.height() && paper.width() != paper.height();
  plan.choice.fits = true;
  return plan;
}

// "custom_100x50mm_100x50mm 100 x 50 mm upright" for the log.
std::string MediaText(const MediaChoice& choice) {
  return choice.media + " " + MillimetreText(choice.width) + " x " +
         MillimetreText(choice.length) + " mm " + (choice.turned ? "turned" : "upright");
}

// The words a page and the user read when the sheet has no media of its own
// on the queue, or the labels loaded are others.
std::string MismatchText(const CPrintSession& session, const MediaPlan& plan) {
  const QSizeF sheet = OrientedSheet(session);
  const std::string asked = MillimetreText(sheet.width()) + " x " +
                            MillimetreText(sheet.height()) + " mm";
  if (plan.loaded) {
    return QCoreApplication::translate("qb::PrintJob",
                                       "the printer has %1 media loaded, the label is %2")
        .arg(QString::fromStdString(*plan.loaded), QString::fromStdString(asked))
        .toStdString();
  }
  if (!plan.choice.fits) {
    return QCoreApplication::translate("qb::PrintJob",
                                       "the printer has no %1 media; printed unscaled on %2")
        .arg(QString::fromStdString(asked),
             QString::fromStdString(MillimetreText(plan.choice.width) + " x " +
                                    MillimetreText(plan.choice.length) + " mm"))
        .toStdString();
  }
  return std::string();
}

// Writes the media mismatch (or its absence) into `outcome`.
void NoteMismatch(const std::string& mismatch, PrintOutcome& outcome) {
  outcome.mediaMismatch = mismatch;
  outcome.reasons.clear();
  outcome.message.clear();
  if (!mismatch.empty()) {
    outcome.reasons.push_back(kMediaMismatch);
    outcome.message = mismatch;
  }
}

// Hands the drawn `document` to CUPS for `queue` and records the outcome:
// queued with its job (then followed by `watch`), or failed with the reason.
// Logs the media, the pages and copies and the CUPS job.
void HandToQueue(const CPrintSession& session, const std::string& queue,
                 const std::string& document, const std::string& title,
                 const std::vector<std::pair<std::string, std::string>>& options,
                 const MediaPlan& plan, int printed, int copies, PrintOutcomes* outcomes,
                 PrintJobWatch* watch) {
  const std::string what = "print session " + session.m_strId;
  const auto record = [&](const std::function<void(PrintOutcome&)>& change) {
    if (outcomes != nullptr) {
      outcomes->Update(session.m_strId, change);
    }
  };
  const std::string mismatch = MismatchText(session, plan);
  if (!mismatch.empty()) {
    LogWarning(what + ": " + kMediaMismatch + ": " + mismatch);
  }
  const Result<int> job = CupsScheduler(kSubmitBudget).Submit(queue, document, title, options);
  if (!job) {
    // A queue that refuses jobs may say why ("cupsreject -r").
    std::string reason = job.Error();
    if (const Result<CupsPrinterFacts> facts = CupsScheduler(kQuestionBudget).Printer(queue);
        facts && !facts->accepting && !facts->message.empty()) {
      reason += " (" + facts->message + ")";
    }
    LogError(what + ": printing failed: " + queue + " did not take the job: " + reason);
    record([&](PrintOutcome& outcome) {
      outcome.state = PrintState::kFailed;
      outcome.message = reason;
    });
    return;
  }
  LogInfo(what + ": sent to " + queue + ": media " + MediaText(plan.choice) + ", " +
          std::to_string(printed) + " page(s), " + std::to_string(copies) + " copies, CUPS job " +
          std::to_string(*job));
  record([&](PrintOutcome& outcome) {
    outcome.state = PrintState::kQueued;
    outcome.printer = queue;
    outcome.job = *job;
    outcome.pages = printed;
    outcome.copies = copies;
    NoteMismatch(mismatch, outcome);
  });
  if (watch != nullptr) {
    watch->Watch(session.m_strId);
  }
}

// Starts the print job of `session`: its page count, or nullopt when there is
// nothing to print (the session was not new, or holds no page; it is ended,
// logged and, for want of a page, recorded as failed in `outcomes`).
std::optional<int> StartJob(CPrintSession& session, PrintOutcomes* outcomes) {
  const std::string what = "print session " + session.m_strId;
  const Result<int> started = session.StartPrinting();
  if (!started) {
    LogInfo(what + " was not new: its pages are dropped");
    session.Finish();
    return std::nullopt;
  }
  if (*started == 0) {
    LogInfo(what + " has no pages");
    session.Finish();
    if (outcomes != nullptr) {
      outcomes->Update(session.m_strId, [](PrintOutcome& outcome) {
        outcome.state = PrintState::kFailed;
        outcome.message = Tr("no page arrived: nothing was printed");
      });
    }
    return std::nullopt;
  }
  return *started;
}

}  // namespace

bool HasPrinter(const QPrinter& printer) {
  if (printer.outputFormat() == QPrinter::PdfFormat) {
    return !printer.outputFileName().isEmpty();
  }
  return !printer.printerName().isEmpty();
}

QString PrintDialogTitle(const CPrintSession& session, int pageCount) {
  const QSizeF sheet = OrientedSheet(session);
  // Each arg() fills the lowest placeholder left, so that a translation may
  // order them freely.
  if (pageCount == 1) {
    return QCoreApplication::translate("qb::PrintJob", "Print %1 × %2 mm – 1 page")
        .arg(sheet.width())
        .arg(sheet.height());
  }
  return QCoreApplication::translate("qb::PrintJob", "Print %1 × %2 mm – %3 pages")
      .arg(sheet.width())
      .arg(sheet.height())
      .arg(pageCount);
}

QString PrintJobName(const CPrintSession& session, int pageCount) {
  const QSizeF sheet = OrientedSheet(session);
  // The name is also the file name a print-to-file choice proposes: no
  // characters that trouble file managers.
  return QStringLiteral("Quillbox print %1 - %2 x %3 mm, %4 %5")
      .arg(QString::fromStdString(session.m_strId))
      .arg(sheet.width())
      .arg(sheet.height())
      .arg(pageCount)
      .arg(pageCount == 1 ? QStringLiteral("page") : QStringLiteral("pages"));
}

std::string SheetText(const QPrinter& printer) {
  const QPageLayout layout = printer.pageLayout();
  const QRectF full = layout.fullRect(QPageLayout::Millimeter);
  const std::string name = layout.pageSize().id() == QPageSize::Custom
                               ? std::string("custom")
                               : layout.pageSize().name().toStdString();
  return name + " " + Millimetres(full.width()) + " x " +
         Millimetres(full.height()) + " mm " +
         (layout.orientation() == QPageLayout::Landscape ? "landscape" : "portrait");
}

void PrintSession(CPrintSession* session, QPrinter* printer, bool showDialog,
                  PrintOutcomes* outcomes, PrintJobWatch* watch) {
  if (session == nullptr || printer == nullptr) {
    return;
  }
  const std::string what = "print session " + session->m_strId;
  // Writes what became of the print, when someone keeps it.
  const auto record = [&](const std::function<void(PrintOutcome&)>& change) {
    if (outcomes != nullptr) {
      outcomes->Update(session->m_strId, change);
    }
  };
  const auto settle = [&](PrintState state, const std::string& message) {
    record([&](PrintOutcome& outcome) {
      outcome.state = state;
      outcome.message = message;
    });
  };
  const std::optional<int> pageCount = StartJob(*session, outcomes);
  if (!pageCount) {
    return;
  }
  // A file chosen in an earlier print dialog stays the selection the dialog
  // opens on (the user sees it there). Otherwise the queue is chosen for
  // this print; without a scheduler there is none (the print dialog would
  // offer only a file, which is not what the page asked for).
  const bool toFile =
      printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty();
  if (!toFile) {
    const Result<CupsScheduler::Destinations> queues =
        CupsScheduler(kQuestionBudget).AllDestinations();
    if (!queues) {
      LogError(what + ": printing failed: " + queues.Error());
      session->Finish();
      settle(PrintState::kFailed, queues.Error());
      return;
    }
    ChoosePrinter(*session, *queues, printer);
  }
  if (!HasPrinter(*printer)) {
    LogError("no printer: " + what + " is dropped");
    session->Finish();
    settle(PrintState::kFailed, Tr("no printer is set up"));
    return;
  }
  MediaPlan plan = toFile ? PlanMediaOn(*session, std::string(), what)
                          : PlanMedia(*session, printer, what);
  if (toFile) {
    ApplySheetToFile(plan, printer);
  }
  // Qt refuses a count below 1; such a session prints once.
  printer->setCopyCount(std::max(1, session->m_nCopies));
  printer->setDocName(PrintJobName(*session, *pageCount));
  record([&](PrintOutcome& outcome) {
    outcome.state = showDialog ? PrintState::kDialog : outcome.state;
    outcome.pages = *pageCount;
    outcome.copies = printer->copyCount();
    outcome.printer = Destination(*printer);
  });
  if (showDialog) {
    const QString before = printer->printerName();
    QPrintDialog dialog(printer, QApplication::activeWindow());
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog.setPrintRange(QAbstractPrintDialog::AllPages);
    dialog.setWindowTitle(PrintDialogTitle(*session, *pageCount));
    // A background server's dialog must not open behind the client's window.
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    const PrintPropertiesPreset preset(&dialog, printer->pageLayout().pageSize(),
                                       printer->pageLayout().orientation());
    LogInfo(what + ": print dialog opened (" + SheetText(*printer) + ", " +
            std::to_string(*pageCount) + " page(s), " + std::to_string(printer->copyCount()) +
            " copies, printer " + Destination(*printer) + ")");
    if (dialog.exec() != QDialog::Accepted) {
      // Nothing will print these pages: they leave the budget now.
      session->Finish();
      LogInfo(what + ": print dialog cancelled, nothing printed");
      settle(PrintState::kCancelled, Tr("cancelled in the print dialog"));
      return;
    }
    if (UserChosePaper(dialog)) {
      LogInfo(what + ": printing on the paper chosen in the dialog");
      plan = PaperFromDialog(*session, *printer);
    } else if (printer->outputFormat() == QPrinter::NativeFormat &&
               printer->printerName() != before) {
      plan = PlanMedia(*session, printer, what);
    } else if (printer->outputFormat() == QPrinter::PdfFormat) {
      ApplySheetToFile(plan, printer);
    } else {
      ApplyMedia(plan, printer);
    }
    RememberChoice(*session, *printer);
  }

  const bool toQueue = printer->outputFormat() == QPrinter::NativeFormat;
  // A queue's document is drawn into a file of our own and handed to CUPS
  // here, so that the job id is the one CUPS gives this submission.
  // The temporary folder is empty when $TMPDIR names none that exists.
  const QString folder = QDir::tempPath();
  QTemporaryFile document(folder + QStringLiteral("/quillbox-print-XXXXXX.prn"));
  if (toQueue) {
    if (folder.isEmpty() || !document.open()) {
      LogError(what + ": printing failed: cannot create a file to print: " +
               (folder.isEmpty() ? std::string("the temporary folder does not exist")
                                 : document.errorString().toStdString()));
      session->Finish();
      settle(PrintState::kFailed, Tr("the document to print could not be written"));
      return;
    }
    document.close();
    printer->setOutputFileName(document.fileName());
  }
  if (toQueue) {
    // The switch to the document file makes a new print engine.
    ApplyMedia(plan, printer);
  } else if (!showDialog) {
    ApplySheetToFile(plan, printer);
  }
  const std::string destination = toQueue ? printer->printerName().toStdString()
                                          : Destination(*printer);
  printer->setFullPage(true);  // device (0, 0) is the sheet's physical corner
  const int printed = DrawPages(*session, printer, TargetSize(*session, printer),
                                printer->paperRect(QPrinter::DevicePixel).toRect().size(), what,
                                plan.choice.turned);
  if (toQueue) {
    printer->setOutputFileName(QString());
  }
  session->Finish();
  if (printed <= 0) {
    const std::string reason = printed == 0 ? std::string("no page could be drawn")
                                            : destination + " cannot start the document";
    LogError(what + ": printing failed: " + reason);
    settle(PrintState::kFailed, Tr("the pages could not be drawn"));
    return;
  }
  if (!toQueue) {
    const std::string mismatch = MismatchText(*session, plan);
    if (!mismatch.empty()) {
      LogWarning(what + ": " + kMediaMismatch + ": " + mismatch);
    }
    LogInfo(what + ": printed on " + destination + ": media " + MediaText(plan.choice) + ", " +
            std::to_string(printed) + " page(s), " + std::to_string(printer->copyCount()) +
            " copies");
    record([&](PrintOutcome& outcome) {
      outcome.state = PrintState::kCompleted;
      outcome.printer = destination;
      outcome.pages = printed;
      NoteMismatch(mismatch, outcome);
    });
    return;
  }
  const std::string queue = destination.substr(0, destination.find('/'));
  HandToQueue(*session, queue, document.fileName().toStdString(), printer->docName().toStdString(),
              CupsOptions(*printer, plan.choice.media), plan, printed, printer->copyCount(),
              outcomes, watch);
}

void PrintWithoutDialog(CPrintSession* session, PrintOutcomes* outcomes, PrintJobWatch* watch) {
  if (session == nullptr) {
    return;
  }
  const std::string what = "print session " + session->m_strId;
  const auto settle = [&](PrintState state, const std::string& message) {
    if (outcomes != nullptr) {
      outcomes->Update(session->m_strId, [&](PrintOutcome& outcome) {
        outcome.state = state;
        outcome.message = message;
      });
    }
  };
  const std::optional<int> pageCount = StartJob(*session, outcomes);
  if (!pageCount) {
    return;
  }
  const Result<CupsScheduler::Destinations> queues =
      CupsScheduler(kQuestionBudget).AllDestinations();
  if (!queues) {
    LogError(what + ": printing failed: " + queues.Error());
    session->Finish();
    settle(PrintState::kFailed, queues.Error());
    return;
  }
  const std::string queue = ChooseQueue(*session, *queues);
  if (queue.empty()) {
    LogError("no printer: " + what + " is dropped");
    session->Finish();
    settle(PrintState::kFailed, Tr("no printer is set up"));
    return;
  }
  const MediaPlan plan = PlanMediaOn(*session, queue, what);
  const int copies = std::max(1, session->m_nCopies);
  const QString title = PrintJobName(*session, *pageCount);
  if (outcomes != nullptr) {
    outcomes->Update(session->m_strId, [&](PrintOutcome& outcome) {
      outcome.pages = *pageCount;
      outcome.copies = copies;
      outcome.printer = queue;
    });
  }
  const QString folder = QDir::tempPath();
  QTemporaryFile document(folder + QStringLiteral("/quillbox-print-XXXXXX.pdf"));
  if (folder.isEmpty() || !document.open()) {
    LogError(what + ": printing failed: cannot create a file to print: " +
             (folder.isEmpty() ? std::string("the temporary folder does not exist")
                               : document.errorString().toStdString()));
    session->Finish();
    settle(PrintState::kFailed, Tr("the document to print could not be written"));
    return;
  }
  int printed = 0;
  {
    // The document: one page of the chosen media per page, no margins, at
    // the queue's resolution.
    QPdfWriter writer(&document);
    const int dpi = plan.resolution >= 100 && plan.resolution <= 2400 ? plan.resolution : 600;
    writer.setResolution(dpi);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("quillbox-server"));
    writer.setPageLayout(QPageLayout(
        QPageSize(QSizeF(plan.choice.width, plan.choice.length), QPageSize::Millimeter, QString(),
                  QPageSize::ExactMatch),
        QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    const QSizeF sheet = OrientedSheet(*session);
    printed = DrawPages(*session, &writer, MmToDevice(sheet.width(), sheet.height(), dpi),
                        writer.pageLayout().fullRectPixels(dpi).size(), what,
                        plan.choice.turned);
  }
  document.close();
  session->Finish();
  if (printed <= 0 || document.error() != QFileDevice::NoError) {
    const std::string reason = printed == 0 ? std::string("no page could be drawn")
                                            : "the document could not be written";
    LogError(what + ": printing failed: " + reason);
    settle(PrintState::kFailed, Tr("the pages could not be drawn"));
    return;
  }
  std::vector<std::pair<std::string, std::string>> options = {
      {"media", plan.choice.media},
      {"orientation-requested", "3"},
      {"print-scaling", "none"},
      {"sides", "one-sided"}};
  if (copies > 1) {
    options.emplace_back("copies", std::to_string(copies));
  }
  HandToQueue(*session, queue, document.fileName().toStdString(), title.toStdString(), options,
              plan, printed, copies, outcomes, watch);
}

}  // namespace qb
