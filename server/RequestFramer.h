// Decides, from the bytes received so far on a connection, whether the
// request is complete, and reads its head once (RequestHead) as soon as the
// blank line that ends it has arrived. A request is complete as soon as its
// head has arrived and, when it carries Content-Length, that many body bytes
// have followed; a request without Content-Length other than a POST is
// complete at the blank line. A POST without Content-Length ends when the
// sender pauses, which the receive loop decides; an unfinished head never
// does. A head that breaks the rules of RequestHead is refused as soon as it
// is complete, and one that passes its limits while still arriving is
// refused at once, before any more of it is kept. A request that is or
// announces more than kMaxRequestBytes is too large.
//
// Thread contract: one instance per connection; not shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "server/RequestHead.h"
#include "server/RequestRefusal.h"

namespace qb {

inline constexpr size_t kMaxRequestBytes = size_t{256} * 1024 * 1024;

struct RequestFrame {
  enum class State { kNeedMore, kComplete, kTooLarge, kRefused };
  State state = State::kNeedMore;
  size_t size = 0;         // kComplete: how many bytes make up the request
  bool pauseEnds = false;  // kNeedMore: a pause of the sender completes it
  size_t expected = 0;     // kNeedMore: the announced size of the whole request, 0 if unknown
  size_t headerBytes = 0;  // the header block with its blank line; 0 while it is open
};

class RequestFramer {
 public:
  // `received` is everything received so far; between calls it only grows at
  // its end.
  RequestFrame Update(std::string_view received);

  // After kRefused: why.
  const RequestRefusal& Refusal() const { return *m_refusal; }
  // Once the head is complete and sound: the head.
  const RequestHead& Head() const { return m_head; }
  RequestHead TakeHead() { return std::move(m_head); }

 private:
  // Counts the line ends in `received` not counted yet; a refusal when the
  // open head has passed a limit.
  std::optional<RequestRefusal> CountOpenHead(std::string_view received);

  size_t m_scanFrom = 0;                 // where the search for "\r\n\r\n" resumes
  size_t m_countedTo = 0;                // bytes whose line ends are counted
  size_t m_lineEnds = 0;                 // "\r\n" in the open head so far
  std::optional<size_t> m_headerEnd;     // bytes up to and including the blank line
  std::optional<RequestRefusal> m_refusal;
  RequestHead m_head;
  bool m_isPost = false;
};

}  // namespace qb
