// Turns the raw bytes of one request into a flat list of named items and
// answers the questions the dispatcher asks of it: the path, the query, the
// query key "name", items by name and the upload length.
//
// The head (request line and header fields) is read by RequestHead, the rules
// the framer went by: a head that breaks them gives no items and Refusal()
// says what to answer. The request line is the first line only; the upload
// length is the head's one Content-Length.
//
// Header lines (the request line, and each field as "name: value") are split
// at blanks and every token is URL-decoded; the first token names the item.
// After the blank line each body line is split into "name=value" pairs taken
// verbatim when the path names a route that reads them (the print routes), at
// most kMaxFormItems of them: a body with more makes the request rejected. A
// body sent as application/x-www-form-urlencoded and written as
// URLSearchParams writes it (nothing but letters, digits, "*-._+%=&") is
// read as browsers read it instead: each name and value percent-decoded, "+"
// a blank. Any other body (the client's own, with a data URL as it is) is
// taken verbatim, so a base64 "+" never becomes a blank. Other routes'
// bodies are not looked at. When the
// path names the document upload ("saveqx/save"), the last Content-Length
// bytes of the raw request become the single item "BinaryData". The items
// hold at most about as many bytes as the request.
//
// A decoded header token has room for 511 UTF-16 units. A longer token in the
// request line (the target) makes the whole request rejected: no items, and
// IsRejected() is true so that the caller answers with the server error. A
// longer token in any other header line is cut to 511 units.
//
// Besides the items, the head is kept as read (fields neither URL-decoded
// nor cut), for the checks that need a header exactly as the client wrote it.
//
// Thread contract: used by one connection thread; not shared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/ParamMgr.h"
#include "server/RequestHead.h"
#include "server/RequestRefusal.h"

namespace qb {

inline constexpr size_t kMaxHeaderTokenUnits = 511;
inline constexpr size_t kMaxFormItems = 256;

// True when the route named by `path` reads "name=value" items of the body.
bool ReadsFormItems(std::string_view path);

class CReqParse {
 public:
  ~CReqParse() = default;

  // Parses `bytes`, replacing earlier items; true when at least one item was
  // produced. `head` is the head of `bytes` as the framer read it, when at
  // hand: it is taken as it is instead of being read again.
  bool Parse(std::string_view bytes, std::optional<RequestHead> head = std::nullopt);
  // True when the request is refused: with Refusal() for a head that breaks
  // the rules, else for a request the server error answers (an overlong
  // target, too many form items).
  bool IsRejected() const { return m_bRejected; }
  const std::optional<RequestRefusal>& Refusal() const { return m_refusal; }
  // The head as read; empty when it was refused.
  const RequestHead& Head() const { return m_head; }

  const ParamMgr& Params() const { return m_params; }
  int Find(std::string_view name) const { return m_params.Find(name); }
  // The item called `name` (ignoring case), or null.
  const ParamData* FindItem(std::string_view name) const;

  // The head's Content-Length; 0 when none is announced.
  int64_t GetContentLength() const;
  // The request target of the request line when its method is "GET" or
  // "POST", as sent, cut before its last "?" when that stands at index 1 or
  // later. No other line is ever the request line. Route arguments are cut
  // from this text and each piece decoded (RouteArguments.h), so that an
  // encoded "@", "&", "=", "?" or "%" is data.
  std::string GetRawPath() const;
  // GetRawPath() URL-decoded.
  std::string GetPath() const;
  // The text after that "?", URL-decoded; empty when there is none or
  // nothing follows.
  std::string GetQuery() const;
  // The value of the query key "name" (exact case), or empty; the query is
  // split at "&" and "=" before its pieces are decoded.
  std::string GetQueryName() const;

  // The first blank-separated token of the request line as sent ("GET",
  // "OPTIONS", ...); empty when the head was refused.
  const std::string& Method() const { return m_head.Method(); }
  // The values of every header field called `name` (ignoring case), in
  // order: the text after the colon without the blanks and tabs around it.
  std::vector<std::string> HeaderValues(std::string_view name) const {
    return m_head.Values(name);
  }

 private:
  // True when the first item is the request line's and names GET or POST.
  bool IsRequestLineItem() const;
  std::string RawQuery() const;
  void AddHeaderLine(std::string_view line);
  void AddBodyLine(std::string_view line);
  void AddEncodedForm(std::string_view body);
  static bool IsEncodedForm(const RequestHead& head, std::string_view body);

  ParamMgr m_params;
  bool m_bRejected = false;
  std::optional<RequestRefusal> m_refusal;
  RequestHead m_head;
  bool m_bRequestItem = false;  // the first item is the request line's
  size_t m_nHeaderItems = 0;    // items that came from the head (the first ones)
};

}  // namespace qb
