#include "output/PrintJobStatus.h"

#include <QCoreApplication>
#include <algorithm>

#include "output/CupsScheduler.h"
#include "output/JsonText.h"
#include "util/ConfigFiles.h"
#include "util/Log.h"
#include "util/Text.h"

namespace qb {

namespace {
// How long the printer behind a driverless queue may take to take a
// connection before it counts as off.
constexpr std::chrono::milliseconds kDeviceProbe{1000};
}  // namespace

std::chrono::seconds StalledAfter() {
  const std::optional<std::string> configured = ReadConfigValue(kPrintGroup, kStalledAfterKey);
  if (configured) {
    const std::string text(Trim(*configured, " \t"));
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
        text.size() <= 9) {
      return std::chrono::seconds(std::max(1, std::stoi(text)));
    }
  }
  return kDefaultStalledAfter;
}

std::optional<PrintOutcome> RefreshPrintOutcome(PrintOutcomes& outcomes, const std::string& id,
                                                std::chrono::steady_clock::duration budget) {
  std::optional<PrintOutcome> outcome = outcomes.Find(id);
  if (!outcome || !InCups(outcome->state) || IsFinal(outcome->state) || outcome->job <= 0) {
    return outcome;
  }
  CupsScheduler scheduler(budget);
  const Result<CupsJobFacts> job = scheduler.Job(outcome->job);
  if (!job) {
    const std::string message =
        QCoreApplication::translate("qb::PrintJobStatus", "state unknown: %1")
            .arg(QString::fromStdString(job.Error()))
            .toStdString();
    outcomes.Update(id, [&](PrintOutcome& kept) { kept.message = message; });
    return outcomes.Find(id);
  }
  std::optional<CupsPrinterFacts> printer;
  if (Result<CupsPrinterFacts> facts = scheduler.Printer(outcome->printer)) {
    printer = std::move(*facts);
  }
  // A driverless queue whose printer is off keeps its job "printing" with no
  // reason but a message: the printer is asked itself, so that the page
  // learns it is offline.
  const bool active = job->state == kJobPending || job->state == kJobProcessing;
  if (active && printer && CleanReasons(printer->reasons).empty() &&
      CupsScheduler::IsNetworkPrinter(printer->deviceUri) &&
      !scheduler.DeviceAnswers(printer->deviceUri, kDeviceProbe)) {
    printer->reasons.push_back("offline-report");
  }
  MappedJob mapped = MapCupsJob(*job, printer, outcome->printer);
  const auto now = std::chrono::steady_clock::now();
  const std::chrono::seconds stallAfter = StalledAfter();
  // The change runs under the outcomes' lock: of two callers asking at once,
  // one sees the state change and logs it.
  bool changed = false;
  outcomes.Update(id, [&](PrintOutcome& kept) {
    if (kept.cupsState != mapped.state || kept.cupsMessage != mapped.message) {
      kept.cupsState = mapped.state;
      kept.cupsMessage = mapped.message;
      kept.progressAt = now;
    } else if ((mapped.state == PrintState::kQueued || mapped.state == PrintState::kPrinting) &&
               now - kept.progressAt >= stallAfter) {
      const auto minutes =
          std::chrono::duration_cast<std::chrono::seconds>(now - kept.progressAt).count() / 60;
      QString message = QCoreApplication::translate("qb::PrintJobStatus",
                                                    "no progress for %n minute(s)", nullptr,
                                                    static_cast<int>(minutes));
      if (!mapped.message.empty()) {
        message += ": " + QString::fromStdString(mapped.message);
      }
      mapped.state = PrintState::kStalled;
      mapped.reasons.push_back(kStalledReason);
      mapped.message = message.toStdString();
    }
    if (!kept.mediaMismatch.empty()) {
      // The media printed on stays a reason while the job is followed.
      mapped.reasons.push_back(kMediaMismatch);
      if (mapped.message.empty()) {
        mapped.message = kept.mediaMismatch;
      }
    }
    changed = kept.state != mapped.state;
    kept.state = mapped.state;
    kept.reasons = mapped.reasons;
    kept.message = mapped.message;
  });
  if (changed) {
    const std::string what = "print session " + id + ": CUPS job " +
                             std::to_string(outcome->job) + " on " + outcome->printer + " " +
                             std::string(StateName(mapped.state)) +
                             (mapped.message.empty() ? std::string() : ": " + mapped.message);
    if (NeedsNotice(mapped.state)) {
      LogError(what);
    } else {
      LogInfo(what);
    }
  }
  return outcomes.Find(id);
}

std::string PrintersJson(const std::string& defaultName,
                         const std::vector<CupsPrinterFacts>& printers) {
  std::string json = "{\"default\":" + JsonQuoted(defaultName) + ",\"printers\":[";
  bool first = true;
  for (const CupsPrinterFacts& printer : printers) {
    json += first ? "{" : ",{";
    first = false;
    json += "\"name\":" + JsonQuoted(printer.name) +
            ",\"description\":" + JsonQuoted(printer.description) +
            ",\"state\":" + JsonQuoted(PrinterStateName(printer.state)) +
            ",\"accepting\":" + (printer.accepting ? "true" : "false") +
            ",\"reasons\":" + JsonStrings(CleanReasons(printer.reasons)) +
            ",\"message\":" + JsonQuoted(printer.message) +
            ",\"media\":" + JsonStrings(printer.media) + "}";
  }
  return json + "]}";
}

}  // namespace qb
