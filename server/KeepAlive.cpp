#include "server/KeepAlive.h"

#include <cctype>
#include <charconv>

#include "util/Text.h"

namespace qb {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kCloseLine = "Connection: close\r\n";

// The value of the one header line `name` (any letter case) in `head`, the
// header lines after the request line; nullopt when absent, "" when it
// appears more than once (which is never trusted).
std::optional<std::string> OnlyValue(std::string_view head, std::string_view name) {
  std::optional<std::string> found;
  size_t at = head.find("\r\n");
  while (at != std::string_view::npos && at + 2 < head.size()) {
    const size_t start = at + 2;
    const size_t end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, end == std::string_view::npos
                                                         ? std::string_view::npos
                                                         : end - start);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && AsciiLower(line.substr(0, colon)) == AsciiLower(name)) {
      if (found) {
        return std::string();
      }
      found = std::string(TrimBlanks(line.substr(colon + 1)));
    }
    at = end;
  }
  return found;
}

}  // namespace

KeptRequestFacts KeptRequestFactsOf(std::string_view received) {
  KeptRequestFacts facts;
  const size_t lineEnd = received.find("\r\n");
  if (lineEnd == std::string_view::npos) {
    return facts;
  }
  facts.http11 = received.substr(0, lineEnd).ends_with(" HTTP/1.1");
  const size_t headEnd = received.find(kHeadEnd);
  if (headEnd == std::string_view::npos) {
    return facts;
  }
  const std::string_view head = received.substr(0, headEnd);
  const size_t bodyBytes = received.size() - headEnd - kHeadEnd.size();
  if (OnlyValue(head, "Transfer-Encoding")) {
    return facts;
  }
  const std::optional<std::string> length = OnlyValue(head, "Content-Length");
  if (!length) {
    // Without a length only a request without a body ends at its head.
    facts.framedExactly = bodyBytes == 0 && !received.starts_with("POST ");
    return facts;
  }
  size_t announced = 0;
  const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(),
                                            announced);
  facts.framedExactly = error == std::errc() && end == length->data() + length->size() &&
                        !length->empty() && announced == bodyBytes;
  return facts;
}

KeepAliveDecision DecideKeepAlive(const KeptRequestFacts& facts, const CReqParse& request,
                                  std::string_view answer, size_t served, bool mayKeep) {
  KeepAliveDecision decision;
  const std::string_view head = answer.substr(0, answer.find(kHeadEnd) + 2);
  if (head.find("\r\n" + std::string(kCloseLine)) != std::string_view::npos ||
      !facts.http11) {
    return decision;  // the answer or the protocol already says it ends
  }
  bool asked = false;
  for (const std::string& value : request.HeaderValues("Connection")) {
    for (const std::string& token : Split(AsciiLower(value), ",")) {
      if (TrimBlanks(token) == "close") {
        return decision;  // the client ends it
      }
      asked = asked || TrimBlanks(token) == "keep-alive";
    }
  }
  if (!asked) {
    return decision;  // a client that may read until the connection closes
  }
  decision.keep = mayKeep && facts.framedExactly && served < kMaxRequestsPerConnection;
  decision.sayClose = !decision.keep;
  return decision;
}

std::string WithConnectionClose(std::string_view answer) {
  const size_t headEnd = answer.find(kHeadEnd);
  if (headEnd == std::string_view::npos) {
    return std::string(answer);
  }
  std::string closing;
  closing.reserve(answer.size() + kCloseLine.size());
  closing.append(answer.substr(0, headEnd + 2)).append(kCloseLine).append(answer.substr(headEnd + 2));
  return closing;
}

}  // namespace qb
