#include "server/CSendTask.h"

#include <malloc.h>
#include <sys/socket.h>

#include <chrono>

#include "server/BrowserGuard.h"
#include "server/Dispatcher.h"
#include "server/KeepAlive.h"
#include "server/RefusalLog.h"
#include "server/RequestLog.h"
#include "server/SendData.h"
#include "util/ClientSocket.h"
#include "util/Log.h"

namespace qb {
namespace {

constexpr int kTooLargeLingerMs = 1000;  // time given to a sender of a too large request
// After a request this large, the memory the allocator keeps free is handed
// back to the system, so that a large upload leaves no lasting growth.
constexpr size_t kTrimAfterBytes = 1024 * 1024;

// Sends `data` on `socket` until done or the server stops; false when not
// all of it went.
bool Send(const CTaskBase& task, int socket, std::string_view data) {
  CAppData* app = task.GetAppData();
  const ssize_t sent = app == nullptr
                           ? SendData(socket, data, nullptr)
                           : SendData(socket, data, app->StopFlag(), app->StopNotifier().Fd());
  return sent >= 0 && static_cast<size_t>(sent) == data.size();
}

}  // namespace

std::unique_ptr<CSendTask> CSendTask::Answering(CTaskMgr* mgr, int socket,
                                                std::string_view answer,
                                                ConnectionLimits::Ticket ticket, int lingerMs,
                                                std::shared_ptr<ReturningConnections> returning) {
  auto task = std::make_unique<CSendTask>(mgr, socket, RequestReceiver::Outcome::kNothing,
                                          std::string(), std::move(ticket), nullptr,
                                          std::nullopt, std::move(returning));
  task->m_fixedAnswer = std::string(answer);
  task->m_fixedLingerMs = lingerMs;
  return task;
}

std::optional<std::string> CSendTask::AnswerAtOnce(CAppData* app, int socket,
                                                   std::string_view request,
                                                   const std::optional<RequestHead>& head,
                                                   size_t served, bool* keep) {
  if (app == nullptr || !MightAnswerAtOnce(request)) {
    return std::nullopt;
  }
  const auto started = std::chrono::steady_clock::now();
  CReqParse parsed;
  if (!parsed.Parse(request, head) || !AnswersAtOnce(parsed) || OriginToAsk(*app, parsed)) {
    return std::nullopt;
  }
  std::string answer = BuildAnswer(app, &parsed);
  const KeepAliveDecision decision = DecideKeepAlive(KeptRequestFactsOf(request), parsed, answer,
                                                     served + 1, keep != nullptr);
  if (decision.sayClose) {
    answer = WithConnectionClose(answer);
  }
  const ssize_t sent = ::send(socket, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  LogRequest(&parsed, answer, started);
  if (decision.keep && sent >= 0) {
    *keep = true;
  }
  if (sent >= 0 && static_cast<size_t>(sent) < answer.size()) {
    return answer.substr(static_cast<size_t>(sent));  // the rest goes from a worker
  }
  if (decision.keep && sent >= 0) {
    return std::string();
  }
  // Sent whole, or the client has gone.
  CloseConnection(socket, 0);
  return std::string();
}

void CSendTask::Run() {
  int lingerMs = 0;
  bool trim = false;
  if (m_fixedAnswer) {
    if (Send(*this, m_socket.Get(), *m_fixedAnswer) && m_pReturning && !IsStopped()) {
      m_pReturning->Give(std::move(m_socket), std::move(m_ticket));
      return;
    }
    lingerMs = m_fixedLingerMs;
  } else if (m_received == RequestReceiver::Outcome::kTooLarge) {
    Refusals().Log("request too large", "refused a request of more than " +
                                            std::to_string(kMaxRequestBytes) +
                                            " bytes; answered the server error");
    Send(*this, m_socket.Get(), ServerErrorAnswer("request-too-large"));
    lingerMs = kTooLargeLingerMs;
  } else if (m_received == RequestReceiver::Outcome::kComplete) {
    trim = m_request.size() >= kTrimAfterBytes;
    CReqParse request;
    const bool parsed = request.Parse(m_request, std::move(m_head));
    if (parsed && m_pGate && !IsStopped()) {
      if (const std::optional<std::string> origin = OriginToAsk(*GetAppData(), request)) {
        std::string_view refusal;
        if (WaitForAnswer(*origin, &refusal)) {
          return;
        }
        Send(*this, m_socket.Get(), refusal);
        CloseConnection(m_socket.Release(), 0);
        return;
      }
    }
    const KeptRequestFacts facts = KeptRequestFactsOf(m_request);
    std::string().swap(m_request);  // the parsed request holds what is needed
    if (parsed) {
      if (DispatchKeeping(request, facts)) {
        return;
      }
    } else if (const std::optional<RequestRefusal>& refusal = request.Refusal()) {
      Refusals().Log("request " + std::string(refusal->reason), refusal->LogText());
      Send(*this, m_socket.Get(), refusal->Answer());
    } else if (request.IsRejected()) {
      Send(*this, m_socket.Get(), ServerErrorAnswer("bad-request"));
    } else {
      Refusals().Log("no items", "closed a connection without an answer: its request has "
                                 "nothing the server reads (a document upload needs a "
                                 "Content-Length above 0)");
    }
  }
  CloseConnection(m_socket.Release(), lingerMs);
  if (trim) {
    ::malloc_trim(0);
  }
}

bool CSendTask::WaitForAnswer(const std::string& origin, std::string_view* refusal) {
  OriginGate::Held held{std::move(m_socket), std::move(m_request), std::move(m_ticket),
                        OriginGate::Clock::now()};
  const OriginGate::HoldResult result = m_pGate->Hold(origin, held);
  if (result == OriginGate::HoldResult::kRefused ||
      result == OriginGate::HoldResult::kNotAsking) {
    m_socket = std::move(held.socket);
    m_request = std::move(held.request);
    m_ticket = std::move(held.ticket);
    if (result == OriginGate::HoldResult::kRefused) {
      *refusal = kWaitingAnswer;
      Refusals().Log("waiting " + origin, "refused a request from origin \"" + origin +
                                              "\": too many requests wait for the user's "
                                              "answer about it");
    } else {
      *refusal = kForbiddenAnswer;
      // The pause or the stop was logged when it began.
      LogDebug("refused a request from origin \"" + origin + "\" without asking the user");
    }
    return false;
  }
  LogDebug("a request from origin \"" + origin + "\" waits for the user's answer");
  if (result == OriginGate::HoldResult::kAsk) {
    LogInfo("asking the user whether origin \"" + origin + "\" may use the server");
    // Without a window (only while shutting down) nobody answers: the
    // request waits until it expires or the server stops.
    if (CControlWindow* window = GetAppData()->ControlWindow()) {
      std::weak_ptr<OriginGate> gate = m_pGate;
      window->PostOriginQuestion(
          origin,
          [gate, origin] {
            const std::shared_ptr<OriginGate> open = gate.lock();
            return open && open->IsOpen(origin);
          },
          [gate, origin](OriginAnswer answer) {
            if (const std::shared_ptr<OriginGate> open = gate.lock()) {
              open->Answer(origin, answer);
            }
          });
    }
  }
  return true;
}

bool CSendTask::DispatchKeeping(const CReqParse& request, const KeptRequestFacts& facts) {
  const auto started = std::chrono::steady_clock::now();
  std::string answer;
  {
    const ClientSocket client(m_socket.Get());  // long statements stop when the client goes
    answer = BuildAnswer(IsStopped() ? nullptr : GetAppData(), &request);
  }
  // A connection that held a large request gives its share back by closing.
  const bool mayKeep = m_pReturning != nullptr && !IsStopped() && !m_ticket.HoldsLarge() &&
                       m_ticket.BodyCovered() == 0;
  const KeepAliveDecision decision =
      DecideKeepAlive(facts, request, answer, m_ticket.Served() + 1, mayKeep);
  if (decision.sayClose) {
    answer = WithConnectionClose(answer);
  }
  const bool sent = Send(*this, m_socket.Get(), answer);
  LogRequest(&request, answer, started);
  if (!decision.keep || !sent) {
    return false;
  }
  m_ticket.CountServed();
  m_pReturning->Give(std::move(m_socket), std::move(m_ticket));
  return true;
}

}  // namespace qb
