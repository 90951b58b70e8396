// What a desktop user sees of the server: the status window (made when first
// shown) and the tray icon (where the desktop has a tray, unless [Server]
// trayIcon turns it off), with the sources they read, the print queues'
// changes they follow (PrinterEvents), and the worker thread that runs
// "Update now" so that the UI thread never waits for an update.
//
// Thread contract: made, used and deleted on the UI thread, and only when
// dialogs are shown. The update worker touches no Qt object: it runs the
// update through the context, whose listener only posts to this object.
// The destructor joins the worker; the owner sets the stop flag first so
// that a run in progress ends at once.
#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "context/ConfiguredSites.h"
#include "output/ConfiguredPrinters.h"
#include "output/CupsPrinterDirectory.h"
#include "output/OutcomeHistory.h"

class QDBusServiceWatcher;

namespace qb {

class CAppData;
class PrinterEvents;
class StatusWindow;
class TrayIcon;

class Presence : public QObject {
 public:
  // `quit` stops the server as control message 1041 does.
  Presence(CAppData* appData, std::chrono::steady_clock::time_point started,
           std::function<void()> quit);
  ~Presence() override;
  Presence(const Presence&) = delete;
  Presence& operator=(const Presence&) = delete;

  // Makes the tray icon unless the configuration turns it off; it is shown
  // where the desktop has a tray, now or later: under X11 at once (it docks
  // when a tray starts), elsewhere when a StatusNotifierWatcher appears on
  // the session bus. Logs which, and the program that hosts it.
  // A StatusNotifier tray host that does not answer delays the icon until
  // it does (logged once); the UI thread never waits on it.
  void StartTray();
  // Whether StartTray made the tray icon.
  bool HasTray() const { return m_pTray != nullptr; }
  // Shows the status window, bringing it to the front.
  void ShowWindow();
  // Starts the update run on the worker unless one runs already.
  void UpdateNow();
  // Waits for the update worker's run to end; the stop flag must be set.
  void JoinUpdateWorker();

 private:
  void OnUpdateRunning(bool running);
  // A print queue changed: the tray and an open window look again.
  void OnPrintersChanged();
  // Makes the tray icon; `watcher`: a StatusNotifierWatcher takes it.
  void MakeTray(bool watcher);
  void OnWatcherRegistered();
  // The program that owns the StatusNotifierWatcher name, for the log.
  static std::string WatcherHost();
  // Makes the tray icon once the StatusNotifier tray host answers within a
  // deadline (ProbeTrayHost); asks again later while it does not.
  void ProbeThenMakeTray();

  // How long after a tray host that did not answer it is asked again.
  static constexpr int kTrayHostRetryMs = 30000;

  CAppData* m_pAppData;  // not owned
  const std::chrono::steady_clock::time_point m_started;
  std::function<void()> m_quit;
  CupsPrinterDirectory m_printers;
  ConfiguredPrinters m_remembered;
  ConfiguredSites m_sites;
  // The print manager's outcomes, as "print/status" reports them.
  OutcomeHistory m_prints;
  std::unique_ptr<StatusWindow> m_pWindow;
  std::unique_ptr<TrayIcon> m_pTray;
  bool m_bTrayOnWatcher = false;  // the tray icon is a StatusNotifierItem
  QDBusServiceWatcher* m_pWatcherWatch = nullptr;  // owned through the QObject tree
  PrinterEvents* m_pEvents = nullptr;              // owned through the QObject tree
  bool m_bTrayHostMuteLogged = false;
  std::atomic<bool> m_bWorkerBusy{false};  // the worker has not finished its run
  std::thread m_updateWorker;
};

}  // namespace qb
