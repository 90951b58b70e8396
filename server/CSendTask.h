// One connection whose request has arrived (received on the listener thread,
// see ConnectionListener): parses the request, writes one answer and closes the
// connection, or hands it back to the listener for the client's next request
// when it stays open (KeepAlive.h). A request from a web origin the user is to be asked about is
// handed to the origin gate instead, and the user is asked once per origin;
// the listener serves it again once the answer is in.
//
// Thread contract: runs on one worker thread, which owns the socket, the
// request bytes and the parsed request. The ticket gives the connection's
// share of the limits back when the task is destroyed, after the socket is
// closed.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "server/CReqParse.h"
#include "server/CTaskBase.h"
#include "server/KeepAlive.h"
#include "server/ConnectionLimits.h"
#include "server/OriginGate.h"
#include "server/RequestReceiver.h"
#include "server/ReturningConnections.h"
#include "util/UniqueFd.h"

namespace qb {

// The time a client whose request was refused unread is given to read the
// answer while its remaining bytes are dropped.
inline constexpr int kRefusalLingerMs = 1000;

class CSendTask : public CTaskBase {
 public:
  // `received` is kComplete with the request in `request`, or kTooLarge.
  // `gate` (may be null) holds requests that wait for the user's answer.
  // `head` is the request's head as the framer read it, when at hand (a
  // request held by the gate is read again). `returning` (may be null: every
  // connection closes after its answer) takes connections that stay open.
  CSendTask(CTaskMgr* mgr, int socket, RequestReceiver::Outcome received, std::string request,
            ConnectionLimits::Ticket ticket, std::shared_ptr<OriginGate> gate = nullptr,
            std::optional<RequestHead> head = std::nullopt,
            std::shared_ptr<ReturningConnections> returning = nullptr)
      : CTaskBase(mgr),
        m_ticket(std::move(ticket)),
        m_socket(socket),
        m_received(received),
        m_request(std::move(request)),
        m_head(std::move(head)),
        m_pGate(std::move(gate)),
        m_pReturning(std::move(returning)) {}

  // A task that answers `answer` without reading the request, then reads
  // and drops what the client still sends for up to `lingerMs` before
  // closing, so that a client still sending can read the answer. With
  // `returning`, the connection goes back to it once the answer is sent
  // instead (the rest of an answer on a connection that stays open).
  static std::unique_ptr<CSendTask> Answering(
      CTaskMgr* mgr, int socket, std::string_view answer, ConnectionLimits::Ticket ticket,
      int lingerMs = 0, std::shared_ptr<ReturningConnections> returning = nullptr);

  // Answers `request` (received complete on `socket`) on the calling thread
  // when its route is answered at once (AnswersAtOnce) and no origin is to
  // be asked about: the answer is sent without waiting and the connection
  // closed, unless it stays open for another request (KeepAlive.h; `served`
  // requests were answered on it before, and `*keep` is then set: the
  // caller watches it again, or has the rest sent and then watches it).
  // nullopt when it is not such a request: nothing was sent, and a worker is
  // to answer it. Else the part of the answer the socket had no room for
  // (empty: all sent, and closed unless kept), which the caller must have a
  // worker send on `socket`.
  static std::optional<std::string> AnswerAtOnce(CAppData* app, int socket,
                                                 std::string_view request,
                                                 const std::optional<RequestHead>& head,
                                                 size_t served = 0, bool* keep = nullptr);

  void Run() override;


 private:
  // Answers `request` (received as `facts`) on this task's socket; true when
  // the connection stays open and went back to the listener.
  bool DispatchKeeping(const CReqParse& request, const KeptRequestFacts& facts);

  // Hands the connection to the gate while the user is asked about `origin`;
  // false when the gate refuses it (the connection is still ours, and
  // `refusal` is the answer to send).
  bool WaitForAnswer(const std::string& origin, std::string_view* refusal);

  ConnectionLimits::Ticket m_ticket;  // declared first: released last
  UniqueFd m_socket;
  RequestReceiver::Outcome m_received;
  std::string m_request;
  std::optional<RequestHead> m_head;
  std::shared_ptr<OriginGate> m_pGate;
  std::shared_ptr<ReturningConnections> m_pReturning;
  std::optional<std::string> m_fixedAnswer;  // sent instead of an answer to the request
  int m_fixedLingerMs = 0;                   // after m_fixedAnswer
};

}  // namespace qb
