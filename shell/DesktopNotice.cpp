#include "shell/DesktopNotice.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "shell/UpdateRunText.h"
#include <string>

#include "util/Log.h"

namespace qb {
namespace {

constexpr int kShownForMs = -1;  // the service's own time
// How long a notification service may take to answer before the call is
// given up (and logged); the UI thread never waits for it.
constexpr int kAnswerTimeoutMs = 5000;

// Sends one notification; `what` names it in the log lines.
void Notify(const std::string& what, const QString& icon, const QString& title,
            const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    LogInfo(what + ": no desktop notification: no session bus");
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quillbox-server"));
  call << QStringLiteral("Quillbox label server") << 0u << icon << title << body << QStringList()
       << hints << kShownForMs;
  // Owned by the application until the answer, an error or the timeout
  // arrives, so that a call still waiting at exit goes with it.
  auto* watcher =
      new QDBusPendingCallWatcher(bus.asyncCall(call, kAnswerTimeoutMs), QCoreApplication::instance());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [what](QDBusPendingCallWatcher* finished) {
                     const QDBusPendingReply<uint> reply = *finished;
                     if (reply.isError() && (reply.error().type() == QDBusError::NoReply ||
                                             reply.error().type() == QDBusError::Timeout)) {
                       LogInfo(what + ": no desktop notification: the notification service did "
                               "not answer within " + std::to_string(kAnswerTimeoutMs / 1000) + " s");
                     } else if (reply.isError()) {
                       LogInfo(what + ": no desktop notification: " +
                               reply.error().message().toStdString());
                     } else {
                       LogInfo(what + ": desktop notification shown");
                     }
                     finished->deleteLater();
                   });
}

}  // namespace

void ShowPrintNotice(const PrintOutcome& outcome) {
  Notify("print session " + outcome.id, QStringLiteral("printer-error"),
         QString::fromStdString(NoticeTitle(outcome)), QString::fromStdString(NoticeDetail(outcome)));
}

void ShowUpdateNotice(const std::string& reason) {
  Notify("failed update run", QStringLiteral("dialog-warning"),
         QCoreApplication::translate("qb::DesktopNotice", "Catalogue not updated"),
         RunFailureText(reason));
}

}  // namespace qb
