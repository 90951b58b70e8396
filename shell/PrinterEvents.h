// Follows the print queues as they change, for the tray icon and the status
// window: a CUPS subscription (CupsSubscription) whose signals, sent by the
// scheduler's D-Bus notifier on the system bus, call `changed` on the UI
// thread, once for a burst of them. Nothing polls the queues; the lease is
// renewed twice a day.
//
// Where the scheduler or the system bus cannot be reached, Follow tries again
// when called (the owner calls it whenever it looks at the printers itself),
// so a scheduler started later is followed from then on. Each outcome is
// logged once.
//
// Thread contract: UI thread only; the subscription's calls wait at most 2 s
// for the scheduler.
#pragma once

#include <QObject>
#include <functional>
#include <string>

#include "output/CupsSubscription.h"

class QTimer;

namespace qb {

class PrinterEvents : public QObject {
 public:
  explicit PrinterEvents(std::function<void()> changed, QObject* parent = nullptr);
  ~PrinterEvents() override;
  PrinterEvents(const PrinterEvents&) = delete;
  PrinterEvents& operator=(const PrinterEvents&) = delete;

  // Subscribes when not subscribed yet.
  void Follow();

 private:
  void Listen();
  void Say(const std::string& line);

  std::function<void()> m_changed;
  CupsSubscription m_subscription;
  QTimer* m_pBurst = nullptr;  // restarted by each signal; owned through the QObject tree
  QTimer* m_pRenew = nullptr;  // owned through the QObject tree
  bool m_bListening = false;   // the bus's signals reach m_pBurst
  std::string m_lastSaid;      // the last outcome logged
};

}  // namespace qb
