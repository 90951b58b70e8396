#include "shell/Presence.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <fstream>
#include <QTimer>
#include <string>

#include "context/CAppData.h"
#include "context/ServerConfig.h"
#include "shell/DesktopNotice.h"
#include "shell/PrinterEvents.h"
#include "shell/StatusWindow.h"
#include "shell/TrayHostProbe.h"
#include "shell/TrayIcon.h"
#include "update/LastUpdateRun.h"
#include "util/Log.h"

namespace qb {
namespace {

// The bus name of the freedesktop tray host.
constexpr const char* kStatusNotifierWatcher = "org.kde.StatusNotifierWatcher";

}  // namespace

Presence::Presence(CAppData* appData, std::chrono::steady_clock::time_point started,
                   std::function<void()> quit)
    : m_pAppData(appData),
      m_started(started),
      m_quit(std::move(quit)),
      m_sites(appData),
      m_prints(appData->PrintSessions().Outcomes()) {
  m_pAppData->Updates().SetListener([this](bool running) {
    QMetaObject::invokeMethod(
        this, [this, running] { OnUpdateRunning(running); }, Qt::QueuedConnection);
  });
  m_pEvents = new PrinterEvents([this] { OnPrintersChanged(); }, this);
  m_pEvents->Follow();
}

Presence::~Presence() {
  m_pAppData->Updates().SetListener(nullptr);
  JoinUpdateWorker();
}

void Presence::JoinUpdateWorker() {
  if (m_updateWorker.joinable()) {
    m_updateWorker.join();
  }
}

void Presence::StartTray() {
  if (!ServerConfig::Load().TrayIcon()) {
    LogInfo("no tray icon: [Server] trayIcon is false");
    return;
  }
  // A tray host of the freedesktop kind (a StatusNotifierWatcher on the
  // session bus) is watched for by its bus name: Qt makes such an item only
  // when the watcher is there as the icon is made, and decides that once.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    m_pWatcherWatch = new QDBusServiceWatcher(
        QString::fromLatin1(kStatusNotifierWatcher), bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
        this);
    connect(m_pWatcherWatch, &QDBusServiceWatcher::serviceRegistered, this,
            [this] { OnWatcherRegistered(); });
    connect(m_pWatcherWatch, &QDBusServiceWatcher::serviceUnregistered, this, [] {
      LogInfo("the StatusNotifierWatcher left the session bus: the tray icon returns when "
              "one starts");
    });
  }
  const bool watcher =
      bus.isConnected() &&
      bus.interface()->isServiceRegistered(QString::fromLatin1(kStatusNotifierWatcher));
  // Elsewhere (Wayland) only a watcher can take it.
  if (watcher) {
    ProbeThenMakeTray();
    return;
  }
  // Under X11 the icon also docks in a tray of the older kind (XEmbed), now
  // or when one starts.
  if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
    MakeTray(false);
    return;
  }
  LogInfo("the desktop has no tray now (no StatusNotifierWatcher on the session bus): the tray "
          "icon appears when one starts (quillbox-server --show opens the window)");
}

void Presence::ProbeThenMakeTray() {
  // Qt asks the tray host without a deadline: the icon is made only once the
  // host has answered within one, asked again every kTrayHostRetryMs.
  ProbeTrayHost(this, [this](bool answered) {
    if (m_pTray) {
      return;
    }
    if (answered) {
      MakeTray(true);
      return;
    }
    if (!m_bTrayHostMuteLogged) {
      LogWarning("the desktop's tray host (StatusNotifierWatcher) does not answer within " +
                 std::to_string(kTrayHostAnswerMs) + " ms: no tray icon until it does");
      m_bTrayHostMuteLogged = true;
    }
    QTimer::singleShot(kTrayHostRetryMs, this, [this] { ProbeThenMakeTray(); });
  });
}

void Presence::MakeTray(bool watcher) {
  // Made also without a tray under X11: it shows nothing then, and docks by
  // itself when a tray starts later (a panel that starts after the server).
  m_pTray = std::make_unique<TrayIcon>(
      TrayIcon::Actions{[this] { ShowWindow(); }, [this] { UpdateNow(); }, m_quit}, &m_printers);
  m_pTray->SetUpdating(m_pAppData->Updates().Running());
  m_bTrayOnWatcher = watcher;
  if (watcher) {
    LogInfo("tray icon shown: registered with the StatusNotifierWatcher of " + WatcherHost());
  } else {
    LogInfo(QSystemTrayIcon::isSystemTrayAvailable()
                ? "tray icon shown"
                : "the desktop has no tray now: the tray icon appears when one starts "
                  "(quillbox-server --show opens the window)");
  }
}

void Presence::OnWatcherRegistered() {
  if (!m_pTray) {
    ProbeThenMakeTray();
    return;
  }
  if (m_bTrayOnWatcher) {
    // Qt's item registers again with a watcher that comes back.
    LogInfo("a StatusNotifierWatcher started: the tray icon registers with the one of " +
            WatcherHost());
  } else {
    // Qt chose the X11 tray when the icon was made; the icon stays there.
    LogInfo("a StatusNotifierWatcher started (" + WatcherHost() +
            "); the tray icon stays in the X11 tray it was made for");
  }
}

std::string Presence::WatcherHost() {
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  const QString name = QString::fromLatin1(kStatusNotifierWatcher);
  const std::string owner = bus->serviceOwner(name).value().toStdString();
  const QDBusReply<uint> pid = bus->servicePid(name);
  if (!pid.isValid()) {
    return owner;
  }
  std::ifstream comm("/proc/" + std::to_string(pid.value()) + "/comm");
  std::string program;
  std::getline(comm, program);
  return (program.empty() ? std::string("an unknown program") : program) + " (pid " +
         std::to_string(pid.value()) + ", " + owner + ")";
}

void Presence::OnPrintersChanged() {
  LogDebug("the print queues changed");
  if (m_pTray) {
    m_pTray->Recheck();
  }
  if (m_pWindow && m_pWindow->isVisible()) {
    m_pWindow->Refresh();
  }
}

void Presence::ShowWindow() {
  m_pEvents->Follow();
  if (!m_pWindow) {
    StatusSources sources;
    sources.appData = m_pAppData;
    sources.printers = &m_printers;
    sources.remembered = &m_remembered;
    sources.sites = &m_sites;
    sources.prints = &m_prints;
    sources.headless = false;
    sources.started = m_started;
    sources.updateNow = [this] { UpdateNow(); };
    sources.quit = m_quit;
    m_pWindow = std::make_unique<StatusWindow>(std::move(sources));
  }
  m_pWindow->ShowAndRaise();
}

void Presence::UpdateNow() {
  if (m_bWorkerBusy.load() || m_pAppData->Updates().Running()) {
    LogInfo("update run asked for on the desktop: one is going on already");
    return;
  }
  if (m_updateWorker.joinable()) {
    m_updateWorker.join();  // its run has ended
  }
  LogInfo("update run asked for on the desktop");
  m_bWorkerBusy.store(true);
  CAppData* app = m_pAppData;
  std::atomic<bool>* busy = &m_bWorkerBusy;
  m_updateWorker = std::thread([app, busy] {
    app->Updates().Run(app->Catalogue(), app->Downloads());
    busy->store(false);
  });
}

void Presence::OnUpdateRunning(bool running) {
  if (!running) {
    // A run that failed (or could not run) is told where the user looks.
    if (const std::optional<std::string> last = ReadLastUpdateRun();
        last && LastUpdateRunFailed(*last)) {
      ShowUpdateNotice(LastUpdateRunFailure(*last));
    }
  }
  if (m_pTray) {
    m_pTray->SetUpdating(running);
  }
  if (m_pWindow && m_pWindow->isVisible()) {
    m_pWindow->Refresh();
  }
}

}  // namespace qb
