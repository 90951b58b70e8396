// Runs the print jobs of a server that shows no dialogs on a thread of its
// own, one after another in the order they were posted (PrintWithoutDialog),
// so that a print scheduler that is slow or stops answering holds only this
// thread, never the UI thread: the control channel, the status window and
// the saves go on meanwhile.
//
// Thread contract: Post from any thread. The thread starts at the first Post.
// The destructor (or Stop) abandons the scheduler questions of the job in
// hand (every CupsScheduler of the process gives up: call it only when the
// process stops), ends every session still waiting as failed ("the server stopped before it
// was printed") and joins the thread; it must not run on that thread. The
// outcomes and the watch must outlive this object.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <thread>

#include "util/Mutex.h"

namespace qb {

class CPrintSession;
class PrintJobWatch;
class PrintOutcomes;

class BackgroundPrinter {
 public:
  BackgroundPrinter(PrintOutcomes& outcomes, PrintJobWatch& watch);
  ~BackgroundPrinter();
  BackgroundPrinter(const BackgroundPrinter&) = delete;
  BackgroundPrinter& operator=(const BackgroundPrinter&) = delete;

  // Queues the print job of `session` (ended by the client).
  void Post(std::shared_ptr<CPrintSession> session);
  // Stops taking jobs and joins the thread (see the contract above).
  void Stop();

 private:
  void Run();

  PrintOutcomes& m_outcomes;
  PrintJobWatch& m_watch;
  Mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::shared_ptr<CPrintSession>> m_waiting GUARDED_BY(m_mutex);
  bool m_stop GUARDED_BY(m_mutex) = false;
  bool m_started GUARDED_BY(m_mutex) = false;
  std::thread m_thread;  // started under m_mutex by the first Post
};

}  // namespace qb
