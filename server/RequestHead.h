// The head of one request (request line and header fields) read by one set of
// rules, which the framer and the parser both go by, so that nothing a client
// sends can mean one thing to the one and another to the other:
//  - the request line is the first line and nothing else; its tokens are
//    kept as sent (the parser decodes the target);
//  - every later line is a field "name: value": the name an HTTP token
//    directly followed by the colon, optional blanks and tabs around the
//    value. A line starting with a blank (an obsolete folded continuation), a
//    line without a colon, a name with other characters or blanks before the
//    colon, and a NUL, CR or LF anywhere but at a line end refuse the
//    request; so does a control byte in Host;
//  - at most kMaxHeaderFields fields and kMaxHeadBytes for the whole head
//    (431 beyond), counted before anything is stored per line;
//  - Content-Length: every such field (and every element of a list in one)
//    must be the same decimal number, otherwise 400; with Transfer-Encoding
//    it is 400 as well. A body sent with Transfer-Encoding: chunked and no
//    length gets 411, since no route reads one.
// The head holds the headers the later checks read (Host, Origin, the
// Sec-Fetch-* fields, Referer, Content-Type) as fields, in order.
//
// Thread contract: a plain value type; Read is stateless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/RequestRefusal.h"

namespace qb {

inline constexpr size_t kMaxHeaderFields = 100;
// The request line, the fields and the blank line that ends them.
inline constexpr size_t kMaxHeadBytes = 64 * 1024;

struct HeaderField {
  std::string name;   // as sent
  std::string value;  // without the blanks and tabs around it
};

class RequestHead {
 public:
  // Reads `block`, the bytes before the blank line (the request line and the
  // field lines, each but the last followed by "\r\n"; the last one may be
  // followed by it too). nullopt when the head is sound, else why not; the
  // head is then left empty.
  std::optional<RequestRefusal> Read(std::string_view block);

  // The request line as sent and its blank-separated tokens ("" when absent).
  const std::string& RequestLine() const { return m_requestLine; }
  const std::string& Method() const { return m_method; }
  const std::string& Target() const { return m_target; }

  const std::vector<HeaderField>& Fields() const { return m_fields; }
  // The values of every field called `name` (ignoring case), in order.
  std::vector<std::string> Values(std::string_view name) const;

  // The announced body length; nullopt when none is announced.
  std::optional<uint64_t> ContentLength() const { return m_contentLength; }

 private:
  std::optional<RequestRefusal> ReadField(std::string_view line, size_t number);
  std::optional<RequestRefusal> ReadFraming();

  std::string m_requestLine;
  std::string m_method;
  std::string m_target;
  std::vector<HeaderField> m_fields;
  std::optional<uint64_t> m_contentLength;
};

}  // namespace qb
