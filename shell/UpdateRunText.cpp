#include "shell/UpdateRunText.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include "update/LastUpdateRun.h"

namespace qb {
namespace {

QString Tr(const char* text) { return QCoreApplication::translate("UpdateRunText", text); }

// The reason in the user's language where its form is known.
QString ReasonText(const std::string& reason) {
  const QString text = QString::fromStdString(reason);
  static const QRegularExpression noAnswer(
      QStringLiteral("^the catalogue server (\\S+) answered none of the (\\d+) table requests; "
                     "see the log for each$"));
  static const QRegularExpression failures(
      QStringLiteral("^(\\d+) requests or downloads failed(; see the log)?$"));
  if (reason == "no catalogue server is configured; set [Catalogue] url") {
    return Tr("no catalogue server is configured; set [Catalogue] url");
  }
  if (const QRegularExpressionMatch match = noAnswer.match(text); match.hasMatch()) {
    return Tr("the catalogue server %1 answered none of the %2 table requests; see the log "
              "for each")
        .arg(match.captured(1), match.captured(2));
  }
  if (const QRegularExpressionMatch match = failures.match(text); match.hasMatch()) {
    return Tr("%1 requests or downloads failed; see the log").arg(match.captured(1));
  }
  return text;
}

}  // namespace

QString LastRunText(const std::string& line) {
  static const QRegularExpression summary(QStringLiteral(
      "^(.*) update run: (\\d+) tables, (-?\\d+) changed records, (\\d+) files downloaded, "
      "(\\d+) failures, (\\d+) refused, (\\d+) ms"));
  static const QRegularExpression notRun(QStringLiteral("^(.*) update run: not run"));
  const QString text = QString::fromStdString(line);
  QString shown = text;
  if (const QRegularExpressionMatch match = summary.match(text); match.hasMatch()) {
    shown = Tr("%1 update run: %2 tables, %3 changed records, %4 files downloaded, %5 failures, "
               "%6 refused, %7 ms")
                .arg(match.captured(1), match.captured(2), match.captured(3), match.captured(4),
                     match.captured(5), match.captured(6), match.captured(7));
  } else if (const QRegularExpressionMatch match = notRun.match(text); match.hasMatch()) {
    shown = Tr("%1 update run: not run").arg(match.captured(1));
  }
  const std::string failure = LastUpdateRunFailure(line);
  if (failure.empty() || shown == text) {
    return shown;  // a line of another form is shown as it is
  }
  return Tr("%1: failed: %2").arg(shown, ReasonText(failure));
}

QString RunFailureText(const std::string& reason) {
  return Tr("The catalogue update failed: %1").arg(ReasonText(reason));
}

}  // namespace qb
