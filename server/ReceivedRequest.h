// What the receiver hands on for one connection: a complete request with the
// head the framer read (so that the request is parsed from that head, never
// read a second time), or the answer to a refused one.
//
// Thread contract: a plain value type; moved from the listener thread to a
// worker.
#pragma once

#include <optional>
#include <string>

#include "server/RequestHead.h"

namespace qb {

struct ReceivedRequest {
  std::string bytes;                // a complete request
  std::optional<RequestHead> head;  // its head as read; set with `bytes`
  std::string answer;               // a refused request's answer
};

}  // namespace qb
