#include "server/RequestFramer.h"

#include "util/Text.h"

namespace qb {
namespace {

constexpr std::string_view kBlankLine = "\r\n\r\n";

}  // namespace

std::optional<RequestRefusal> RequestFramer::CountOpenHead(std::string_view received) {
  // A "\r\n" may straddle two arrivals: its '\n' is counted with the byte
  // before it.
  for (size_t at = std::max<size_t>(m_countedTo, 1); at < received.size(); ++at) {
    if (received[at] == '\n' && received[at - 1] == '\r') {
      ++m_lineEnds;
    }
  }
  m_countedTo = received.size();
  // The request line's end and one per field: one more than the fields
  // allowed means one field too many, whatever follows.
  if (m_lineEnds > kMaxHeaderFields + 1) {
    return RequestRefusal{431, "too-many-header-lines",
                          "the request has more than " + std::to_string(kMaxHeaderFields) +
                              " header fields"};
  }
  // Without its blank line yet, the head is at least this long plus the
  // "\r\n" that would end it.
  if (received.size() + 2 > kMaxHeadBytes) {
    return RequestRefusal{431, "header-too-large",
                          "the request line and header fields take more than " +
                              std::to_string(kMaxHeadBytes) + " bytes"};
  }
  return std::nullopt;
}

RequestFrame RequestFramer::Update(std::string_view received) {
  RequestFrame frame;
  if (m_refusal) {
    frame.state = RequestFrame::State::kRefused;
    return frame;
  }
  if (!m_headerEnd) {
    // Only the bytes that may still belong to the head are searched.
    const std::string_view head = received.substr(0, kMaxHeadBytes);
    const size_t hit = head.find(kBlankLine, m_scanFrom);
    if (hit == std::string_view::npos) {
      m_scanFrom = head.size() < kBlankLine.size() ? 0 : head.size() - kBlankLine.size() + 1;
      m_refusal = CountOpenHead(head);
      frame.state = m_refusal ? RequestFrame::State::kRefused : RequestFrame::State::kNeedMore;
      return frame;
    }
    m_headerEnd = hit + kBlankLine.size();
    m_refusal = m_head.Read(received.substr(0, hit));
    if (m_refusal) {
      frame.state = RequestFrame::State::kRefused;
      return frame;
    }
    m_isPost = EqualsIgnoreCase(m_head.Method(), "POST");
  }

  const size_t headerEnd = *m_headerEnd;
  frame.headerBytes = headerEnd;
  const std::optional<uint64_t> length = m_head.ContentLength();
  if (length && *length > 0) {
    if (*length > kMaxRequestBytes - headerEnd) {
      frame.state = RequestFrame::State::kTooLarge;
    } else if (received.size() >= headerEnd + *length) {
      frame.state = RequestFrame::State::kComplete;
      frame.size = static_cast<size_t>(headerEnd + *length);
    } else {
      frame.expected = static_cast<size_t>(headerEnd + *length);
    }
    return frame;  // otherwise more is announced: a pause does not end it
  }
  if (m_isPost && !length) {
    frame.state = received.size() > kMaxRequestBytes ? RequestFrame::State::kTooLarge
                                                     : RequestFrame::State::kNeedMore;
    frame.pauseEnds = true;
    return frame;
  }
  frame.state = RequestFrame::State::kComplete;
  frame.size = headerEnd;
  return frame;
}

}  // namespace qb
