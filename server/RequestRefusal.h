// Why a request is answered with a client error instead of being run: the
// status, a short machine-readable reason and a sentence for the log. Its
// answer names the reason in X-Quillbox-Error (readable by a page too) and
// carries the sentence as a plain-text body, so that a client, a page and
// whoever reads the log see the same cause.
//
// Reasons (stable tokens; clients may act on them):
//   400 bad-request-line, bad-header-line, folded-header, bad-header-value,
//       bad-host, bad-content-length, conflicting-content-length,
//       length-and-transfer-encoding, bad-transfer-encoding,
//       incomplete-header
//   408 header-timeout
//   411 chunked-body
//   431 too-many-header-lines, header-too-large
//
// Thread contract: a plain value type.
#pragma once

#include <string>
#include <string_view>

namespace qb {

inline constexpr std::string_view kErrorReasonHeader = "X-Quillbox-Error";

struct RequestRefusal {
  int status = 400;
  std::string_view reason;  // one of the tokens above (static text)
  std::string detail;       // what was wrong, for the log and the answer body

  // The complete answer bytes.
  std::string Answer() const;
  // One line for the log.
  std::string LogText() const;
};

}  // namespace qb
