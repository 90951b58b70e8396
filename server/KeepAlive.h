// Whether a connection serves another request after its answer (HTTP/1.1
// persistent connections), decided per answer:
//  - the client must have asked for it: "HTTP/1.1" with "Connection:
//    keep-alive", as browsers and most HTTP libraries send it. A client that
//    says nothing is answered as always, once per connection and without a
//    Connection header on a success, since it may read until the connection
//    closes;
//  - the request must be one whose end its header block told
//    (Content-Length, or no body), small (no large share of the limits), and
//    fewer than kMaxRequestsPerConnection requests must have been answered
//    on the connection;
//  - an answer that says "Connection: close" (the refusals and failures)
//    ends the connection;
//  - a client that asked but may not go on gets "Connection: close" added
//    to an answer that lacks it, so that it never reuses a connection the
//    server closes. Answers on a connection that goes on keep their bytes.
// A kept connection waits for its next request like a new one
// (RequestReceiver): when none begins within kFirstBytesWait it is closed.
//
// Thread contract: stateless; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "server/CReqParse.h"

namespace qb {

inline constexpr size_t kMaxRequestsPerConnection = 100;

// What the received bytes of one request say about the connection.
struct KeptRequestFacts {
  bool http11 = false;        // the request line ends in "HTTP/1.1"
  bool framedExactly = false;  // the bytes are one request whose end was told
};
KeptRequestFacts KeptRequestFactsOf(std::string_view received);

struct KeepAliveDecision {
  bool keep = false;      // the connection waits for another request
  bool sayClose = false;  // "Connection: close" is to be added to the answer
};

// For the request received as `facts`, parsed as `request` (its Connection
// header), answered with `answer`, the `served`-th request answered on its
// connection (counting this one); `mayKeep` is false when the connection
// cannot go on whatever the request says (no way back to the listener, or a
// large request).
KeepAliveDecision DecideKeepAlive(const KeptRequestFacts& facts, const CReqParse& request,
                                  std::string_view answer, size_t served, bool mayKeep);

// `answer` with "Connection: close" added as the last line of its head.
std::string WithConnectionClose(std::string_view answer);

}  // namespace qb
