#include "output/CupsSubscription.h"

#include <cups/cups.h>

#include <iterator>
#include <memory>
#include <string>

#include "output/CupsScheduler.h"

namespace qb {
namespace {

// The queue events whose signals the scheduler's D-Bus notifier sends.
constexpr const char* kEvents[] = {"printer-state-changed", "printer-stopped", "printer-added",
                                   "printer-deleted", "printer-modified"};

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

struct IppDelete {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

Result<Http> Connect(std::chrono::milliseconds budget) {
  Http http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                         static_cast<int>(budget.count()), nullptr));
  if (!http) {
    return Failure{"the print scheduler (CUPS at " + CupsScheduler::ServerName() +
                   ") cannot be reached"};
  }
  httpSetTimeout(http.get(), std::chrono::duration<double>(budget).count(), nullptr, nullptr);
  return http;
}

ipp_t* NewRequest(ipp_op_t operation) {
  ipp_t* request = ippNewRequest(operation);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               "ipp://localhost/");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  return request;
}

// The scheduler's answer to `request` (taken), or why there is none.
Result<Ipp> Ask(std::chrono::milliseconds budget, ipp_t* request, const std::string& what) {
  Result<Http> http = Connect(budget);
  if (!http) {
    ippDelete(request);
    return Failure{http.Error()};
  }
  Ipp answer(cupsDoRequest(http->get(), request, "/"));
  if (!answer || ippGetStatusCode(answer.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
    return Failure{"the print scheduler refused to " + what + ": " + cupsLastErrorString()};
  }
  return answer;
}

}  // namespace

CupsSubscription::~CupsSubscription() = default;

Result<> CupsSubscription::Subscribe() {
  if (m_id) {
    return {};
  }
  ipp_t* request = NewRequest(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS);
  ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_URI, "notify-recipient-uri", nullptr,
               "dbus://");
  ippAddStrings(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events",
                static_cast<int>(std::size(kEvents)), nullptr, kEvents);
  ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration",
                static_cast<int>(kLease.count()));
  const Result<Ipp> answer = Ask(m_budget, request, "follow the print queues");
  if (!answer) {
    return Failure{answer.Error()};
  }
  ipp_attribute_t* id =
      ippFindAttribute(answer->get(), "notify-subscription-id", IPP_TAG_INTEGER);
  if (id == nullptr) {
    return Failure{"the print scheduler gave no subscription"};
  }
  m_id = ippGetInteger(id, 0);
  return {};
}

Result<> CupsSubscription::Renew() {
  if (!m_id) {
    return Subscribe();
  }
  ipp_t* request = NewRequest(IPP_OP_RENEW_SUBSCRIPTION);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", *m_id);
  ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration",
                static_cast<int>(kLease.count()));
  if (const Result<Ipp> answer = Ask(m_budget, request, "renew its subscription"); !answer) {
    m_id.reset();
    return Failure{answer.Error()};
  }
  return {};
}

void CupsSubscription::Cancel() {
  if (!m_id) {
    return;
  }
  ipp_t* request = NewRequest(IPP_OP_CANCEL_SUBSCRIPTION);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", *m_id);
  m_id.reset();
  (void)Ask(m_budget, request, "end its subscription");  // the lease ends it otherwise
}

}  // namespace qb
