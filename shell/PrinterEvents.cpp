#include "shell/PrinterEvents.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QTimer>
#include <chrono>

#include "util/Log.h"

namespace qb {
namespace {

constexpr std::chrono::milliseconds kBudget{2000};
// A burst of signals (a queue stopped with its jobs) is taken as one change.
constexpr int kBurstMs = 250;
constexpr std::chrono::hours kRenewEvery{12};

// The signals of the scheduler's D-Bus notifier for queue events.
constexpr const char* kSignals[] = {"PrinterStateChanged", "PrinterStopped", "PrinterAdded",
                                    "PrinterDeleted",      "PrinterModified", "PrinterRestarted",
                                    "PrinterShutdown"};

}  // namespace

PrinterEvents::PrinterEvents(std::function<void()> changed, QObject* parent)
    : QObject(parent),
      m_changed(std::move(changed)),
      m_subscription(kBudget),
      m_pBurst(new QTimer(this)),
      m_pRenew(new QTimer(this)) {
  m_pBurst->setSingleShot(true);
  m_pBurst->setInterval(kBurstMs);
  connect(m_pBurst, &QTimer::timeout, this, [this] { m_changed(); });
  m_pRenew->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(kRenewEvery));
  connect(m_pRenew, &QTimer::timeout, this, [this] {
    if (const Result<> renewed = m_subscription.Renew(); !renewed) {
      m_pRenew->stop();
      Say("the print queues' changes are no longer followed: " + renewed.Error());
    }
  });
}

PrinterEvents::~PrinterEvents() { m_subscription.Cancel(); }

void PrinterEvents::Follow() {
  Listen();
  if (!m_bListening || m_subscription.Subscribed()) {
    return;
  }
  if (const Result<> subscribed = m_subscription.Subscribe(); !subscribed) {
    Say("the print queues' changes are not followed: " + subscribed.Error() +
        "; the tray and the window look at them when they are opened");
    return;
  }
  m_pRenew->start();
  Say("following the print queues' changes (CUPS subscription " +
      std::to_string(m_subscription.Id()) + ")");
}

void PrinterEvents::Listen() {
  if (m_bListening) {
    return;
  }
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    Say("the print queues' changes are not followed: no system bus (" +
        bus.lastError().message().toStdString() + ")");
    return;
  }
  // Each signal restarts the burst timer (its start() slot takes no
  // arguments, so every signal fits it).
  for (const char* name : kSignals) {
    if (!bus.connect(QString(), QString(), QStringLiteral("org.cups.cupsd.Notifier"),
                     QString::fromLatin1(name), m_pBurst, SLOT(start()))) {
      Say("the print queues' changes are not followed: the system bus refused to pass " +
          std::string(name));
      return;
    }
  }
  m_bListening = true;
}

void PrinterEvents::Say(const std::string& line) {
  if (line != m_lastSaid) {
    m_lastSaid = line;
    LogInfo(line);
  }
}

}  // namespace qb
