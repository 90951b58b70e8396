#include "server/ReturningConnections.h"

#include "util/MutexLock.h"

namespace qb {

void ReturningConnections::Give(UniqueFd socket, ConnectionLimits::Ticket ticket) {
  {
    MutexLock lock(m_mutex);
    m_returning.push_back({std::move(socket), std::move(ticket)});
  }
  m_changed.Notify();
}

std::vector<ReturningConnections::Returning> ReturningConnections::Take() {
  MutexLock lock(m_mutex);
  return std::exchange(m_returning, {});
}

}  // namespace qb
