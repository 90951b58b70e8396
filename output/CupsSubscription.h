// A subscription of this user at the CUPS scheduler to the changes of its
// print queues (a queue stopped or resumed, taking jobs or not, added,
// removed, its settings changed), delivered by the scheduler's D-Bus
// notifier as signals of org.cups.cupsd.Notifier on the system bus. Nothing
// is polled: whoever listens on the bus hears of each change as it happens.
//
// The subscription has a lease, renewed by Renew well before it runs out, so
// that one left behind by a server that was killed ends by itself; Cancel
// ends it at once.
//
// Thread contract: one thread at a time; each call waits at most `budget`
// for the scheduler.
#pragma once

#include <chrono>
#include <optional>

#include "util/Result.h"

namespace qb {

class CupsSubscription {
 public:
  // How long the scheduler keeps a subscription that is not renewed.
  static constexpr std::chrono::seconds kLease{std::chrono::hours(24)};

  explicit CupsSubscription(std::chrono::milliseconds budget) : m_budget(budget) {}
  ~CupsSubscription();
  CupsSubscription(const CupsSubscription&) = delete;
  CupsSubscription& operator=(const CupsSubscription&) = delete;

  // Subscribes when not subscribed; fails with the reason (the scheduler
  // cannot be reached, or refuses).
  Result<> Subscribe();
  // Extends the lease; on failure the subscription is forgotten (a later
  // Subscribe makes a new one).
  Result<> Renew();
  // Ends the subscription at the scheduler, if there is one.
  void Cancel();
  bool Subscribed() const { return m_id.has_value(); }
  int Id() const { return m_id.value_or(0); }

 private:
  const std::chrono::milliseconds m_budget;
  std::optional<int> m_id;  // the scheduler's notify-subscription-id
};

}  // namespace qb
