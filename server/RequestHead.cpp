#include "server/RequestHead.h"

#include <algorithm>
#include <limits>

#include "server/RequestTokens.h"
#include "util/Text.h"

namespace qb {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// An HTTP token character (tchar).
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    return true;
  }
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool HasLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool HasControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

RequestRefusal Refusal(int status, std::string_view reason, std::string detail) {
  return RequestRefusal{status, reason, std::move(detail)};
}

// A Content-Length element: decimal digits only. A number too large to hold
// is kept as the largest one, which no request may announce.
std::optional<uint64_t> LengthValue(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (const char c : text) {
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
      return std::numeric_limits<uint64_t>::max();
    }
    value = value * 10 + digit;
  }
  return value;
}

// The elements of a comma-separated field value, without the blanks around
// them (empty elements kept).
std::vector<std::string_view> ListElements(std::string_view value) {
  std::vector<std::string_view> elements;
  size_t pos = 0;
  bool last = false;
  while (!last) {
    elements.push_back(TrimBlanks(SplitLine(value, ",", &pos, &last)));
  }
  return elements;
}

}  // namespace

std::optional<RequestRefusal> RequestHead::Read(std::string_view block) {
  *this = RequestHead();
  if (block.ends_with(kLineEnd)) {
    block.remove_suffix(kLineEnd.size());
  }
  // Both limits are checked before any line is looked at.
  if (block.size() + 2 * kLineEnd.size() > kMaxHeadBytes) {
    return Refusal(431, "header-too-large",
                   "the request line and header fields take more than " +
                       std::to_string(kMaxHeadBytes) + " bytes");
  }
  size_t lineEnds = 0;
  for (size_t at = block.find(kLineEnd); at != std::string_view::npos;
       at = block.find(kLineEnd, at + kLineEnd.size())) {
    ++lineEnds;
  }
  if (lineEnds > kMaxHeaderFields) {
    return Refusal(431, "too-many-header-lines",
                   "the request has more than " + std::to_string(kMaxHeaderFields) +
                       " header fields");
  }

  size_t pos = 0;
  bool last = false;
  const std::string_view requestLine = SplitLine(block, kLineEnd, &pos, &last);
  if (requestLine.empty()) {
    return Refusal(400, "bad-request-line", "the request starts with an empty line");
  }
  if (HasLineBreakOrNul(requestLine)) {
    return Refusal(400, "bad-request-line",
                   "the request line holds a NUL byte or a line break other than CR LF");
  }
  m_fields.reserve(lineEnds);
  size_t number = 1;
  while (!last) {
    const std::string_view line = SplitLine(block, kLineEnd, &pos, &last);
    if (std::optional<RequestRefusal> refused = ReadField(line, ++number)) {
      *this = RequestHead();
      return refused;
    }
  }
  if (std::optional<RequestRefusal> refused = ReadFraming()) {
    *this = RequestHead();
    return refused;
  }
  m_requestLine = std::string(requestLine);
  size_t tokenPos = 0;
  m_method = std::string(Tokenize(requestLine, " ", &tokenPos));
  m_target = std::string(Tokenize(requestLine, " ", &tokenPos));
  return std::nullopt;
}

std::optional<RequestRefusal> RequestHead::ReadField(std::string_view line, size_t number) {
  const std::string where = "header line " + std::to_string(number);
  if (line.empty()) {
    return Refusal(400, "bad-header-line", where + " is empty");
  }
  if (line.front() == ' ' || line.front() == '\t') {
    return Refusal(400, "folded-header",
                   where + " starts with a blank: folded header lines are not accepted");
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    return Refusal(400, "bad-header-line", where + " is not \"name: value\" (no colon)");
  }
  const std::string_view name = line.substr(0, colon);
  if (name.empty()) {
    return Refusal(400, "bad-header-line", where + " has no field name");
  }
  if (name.back() == ' ' || name.back() == '\t') {
    return Refusal(400, "bad-header-line",
                   where + " has a blank between the field name and the colon");
  }
  if (!std::all_of(name.begin(), name.end(), IsTokenChar)) {
    return Refusal(400, "bad-header-line", where + " has a field name with characters a name "
                                                   "cannot hold");
  }
  const std::string_view value = TrimBlanks(line.substr(colon + 1));
  if (HasLineBreakOrNul(value)) {
    return Refusal(400, "bad-header-value",
                   where + " holds a NUL byte or a line break other than CR LF");
  }
  if (EqualsIgnoreCase(name, "Host") && HasControlByte(value)) {
    return Refusal(400, "bad-host", "the Host header field holds a control byte");
  }
  m_fields.push_back({std::string(name), std::string(value)});
  return std::nullopt;
}

std::optional<RequestRefusal> RequestHead::ReadFraming() {
  std::optional<uint64_t> length;
  std::vector<std::string_view> codings;
  bool encoded = false;
  for (const HeaderField& field : m_fields) {
    if (EqualsIgnoreCase(field.name, "Content-Length")) {
      for (const std::string_view element : ListElements(field.value)) {
        const std::optional<uint64_t> value = LengthValue(element);
        if (!value) {
          return Refusal(400, "bad-content-length", "Content-Length is not a decimal number");
        }
        if (length && *length != *value) {
          return Refusal(400, "conflicting-content-length",
                         "the request announces two different Content-Length values");
        }
        length = value;
      }
    } else if (EqualsIgnoreCase(field.name, "Transfer-Encoding")) {
      encoded = true;
      for (const std::string_view element : ListElements(field.value)) {
        codings.push_back(element);
      }
    }
  }
  if (encoded && length) {
    return Refusal(400, "length-and-transfer-encoding",
                   "the request has both Content-Length and Transfer-Encoding");
  }
  if (encoded) {
    if (!codings.empty() && EqualsIgnoreCase(codings.back(), "chunked")) {
      return Refusal(411, "chunked-body",
                     "chunked request bodies are not accepted; send the body with "
                     "Content-Length");
    }
    return Refusal(400, "bad-transfer-encoding",
                   "the request's Transfer-Encoding does not end in chunked");
  }
  m_contentLength = length;
  return std::nullopt;
}

std::vector<std::string> RequestHead::Values(std::string_view name) const {
  std::vector<std::string> values;
  for (const HeaderField& field : m_fields) {
    if (EqualsIgnoreCase(field.name, name)) {
      values.push_back(field.value);
    }
  }
  return values;
}

}  // namespace qb
