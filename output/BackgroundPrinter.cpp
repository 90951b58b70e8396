#include "output/BackgroundPrinter.h"

#include <QCoreApplication>
#include <utility>

#include "output/CPrintSession.h"
#include "output/CupsScheduler.h"
#include "output/PrintJob.h"
#include "output/PrintOutcomes.h"
#include "util/Log.h"
#include "util/MutexLock.h"

namespace qb {

BackgroundPrinter::BackgroundPrinter(PrintOutcomes& outcomes, PrintJobWatch& watch)
    : m_outcomes(outcomes), m_watch(watch) {}

BackgroundPrinter::~BackgroundPrinter() { Stop(); }

void BackgroundPrinter::Post(std::shared_ptr<CPrintSession> session) {
  {
    MutexLock lock(m_mutex);
    if (!m_stop) {
      m_waiting.push_back(std::move(session));
      if (!m_started) {
        m_started = true;
        m_thread = std::thread([this] { Run(); });
      }
      lock.Unlock();
      m_wake.notify_all();
      return;
    }
  }
  // Stopping: the session is ended like the ones still waiting.
  session->Finish();
  LogInfo("print session " + session->m_strId + " is not printed: the server is stopping");
}

void BackgroundPrinter::Stop() {
  std::deque<std::shared_ptr<CPrintSession>> dropped;
  {
    MutexLock lock(m_mutex);
    m_stop = true;
    dropped.swap(m_waiting);
  }
  m_wake.notify_all();
  if (m_thread.joinable()) {
    // A job waiting on the scheduler gives up now rather than at its deadline.
    CupsScheduler::AbandonAll();
    m_thread.join();
  }
  for (const std::shared_ptr<CPrintSession>& session : dropped) {
    session->Finish();
    LogInfo("print session " + session->m_strId + " is not printed: the server is stopping");
    m_outcomes.Update(session->m_strId, [](PrintOutcome& outcome) {
      outcome.state = PrintState::kFailed;
      outcome.message = QCoreApplication::translate("qb::DesktopControl",
                                                    "the server stopped before it was printed")
                            .toStdString();
    });
  }
}

void BackgroundPrinter::Run() {
  MutexLock lock(m_mutex);
  while (!m_stop) {
    if (m_waiting.empty()) {
      lock.Wait(m_wake);
      continue;
    }
    std::shared_ptr<CPrintSession> session = std::move(m_waiting.front());
    m_waiting.pop_front();
    lock.Unlock();
    PrintWithoutDialog(session.get(), &m_outcomes, &m_watch);
    session.reset();
    lock.Lock();
  }
}

}  // namespace qb
