// Connections whose answer has been sent and which wait for another request
// (KeepAlive.h) on their way back from a worker to the listener, which
// watches them again (PendingConnections) with the limits' ticket they kept.
//
// Thread contract: Give() on any thread (the workers); Take() and Changed()
// on the listener thread only. Guarded by one mutex.
#pragma once

#include <utility>
#include <vector>

#include "server/ConnectionLimits.h"
#include "util/Mutex.h"
#include "util/Notifier.h"
#include "util/UniqueFd.h"

namespace qb {

class ReturningConnections {
 public:
  struct Returning {
    UniqueFd socket;
    ConnectionLimits::Ticket ticket;
  };

  ReturningConnections() = default;
  ReturningConnections(const ReturningConnections&) = delete;
  ReturningConnections& operator=(const ReturningConnections&) = delete;

  // Hands `socket` back to the listener.
  void Give(UniqueFd socket, ConnectionLimits::Ticket ticket);
  // The connections given since the last call; they leave.
  std::vector<Returning> Take();

  // Notified at every Give; the listener alone watches and clears it.
  Notifier& Changed() { return m_changed; }

 private:
  Mutex m_mutex;
  std::vector<Returning> m_returning GUARDED_BY(m_mutex);
  Notifier m_changed;
};

}  // namespace qb
