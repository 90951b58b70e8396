#include "shell/TrayHostProbe.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <memory>

namespace qb {
namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// The answers still awaited and whether every one came.
struct Probe {
  int awaited = 0;
  bool answered = true;
  QPointer<QObject> context;
  std::function<void(bool)> then;
};

}  // namespace

void ProbeTrayHost(QObject* context, std::function<void(bool answered)> then) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    then(true);
    return;
  }
  // Whether a host is there at all is the bus's own answer, given at once;
  // without one, nothing can hold Qt and the icon is made now as ever.
  QDBusMessage hasOwner = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
  hasOwner << kWatcherService;
  const QDBusMessage owner = bus.call(hasOwner, QDBus::Block, kTrayHostAnswerMs);
  if (owner.type() == QDBusMessage::ReplyMessage && !owner.arguments().isEmpty() &&
      !owner.arguments().constFirst().toBool()) {
    then(true);
    return;
  }
  QDBusMessage introspect =
      QDBusMessage::createMethodCall(kWatcherService, kWatcherPath,
                                     QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                     QStringLiteral("Introspect"));
  QDBusMessage registered = QDBusMessage::createMethodCall(
      kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("Get"));
  registered << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");

  auto probe = std::make_shared<Probe>();
  probe->context = context;
  probe->then = std::move(then);
  for (const QDBusMessage& call : {introspect, registered}) {
    ++probe->awaited;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kTrayHostAnswerMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [probe](QDBusPendingCallWatcher* finished) {
                       const QDBusError error = finished->error();
                       if (error.type() == QDBusError::NoReply ||
                           error.type() == QDBusError::Timeout) {
                         probe->answered = false;
                       }
                       finished->deleteLater();
                       if (--probe->awaited == 0 && probe->context) {
                         probe->then(probe->answered);
                       }
                     });
  }
}

}  // namespace qb
