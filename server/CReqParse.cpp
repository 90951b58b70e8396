#include "server/CReqParse.h"

#include <algorithm>
#include <climits>

#include "server/RequestTokens.h"
#include "util/Log.h"
#include "util/Text.h"

namespace qb {
namespace {

constexpr std::string_view kBinaryRoute = "saveqx/save";
// The routes that read body items; the dispatcher finds them before any other
// route whose text a path may also hold.
constexpr std::string_view kFormRoutes[] = {"print/init", "print/add", "print/end", "print/status",
                                            "save/status"};

bool IsRequestLineName(std::string_view name) {
  return EqualsIgnoreCase(name, "GET") || EqualsIgnoreCase(name, "POST");
}

}  // namespace

bool ReadsFormItems(std::string_view path) {
  for (const std::string_view route : kFormRoutes) {
    if (path.find(route) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

bool CReqParse::Parse(std::string_view bytes, std::optional<RequestHead> head) {
  m_params.Clear();
  m_bRejected = false;
  m_refusal.reset();
  m_bRequestItem = false;
  m_nHeaderItems = 0;
  m_head = RequestHead();
  if (bytes.empty()) {
    return false;
  }

  // The head runs to the blank line; without one (bytes that never came
  // through the framer) everything is head.
  const size_t blank = bytes.find("\r\n\r\n");
  const std::string_view block = blank == std::string_view::npos ? bytes : bytes.substr(0, blank);
  if (head) {
    m_head = std::move(*head);
  } else if (std::optional<RequestRefusal> refused = m_head.Read(block)) {
    m_refusal = std::move(refused);
    m_bRejected = true;
    return false;
  }
  AddHeaderLine(m_head.RequestLine());
  m_bRequestItem = m_params.Count() > 0;
  for (const HeaderField& field : m_head.Fields()) {
    if (m_bRejected) {
      break;
    }
    AddHeaderLine(field.value.empty() ? field.name + ":" : field.name + ": " + field.value);
  }
  m_nHeaderItems = m_params.Count();

  if (!m_bRejected && blank != std::string_view::npos) {
    const std::string path = GetPath();
    if (path.find(kBinaryRoute) != std::string::npos) {
      // The upload is the last Content-Length bytes of the request.
      const int64_t expected = GetContentLength();
      if (expected > 0 && static_cast<uint64_t>(expected) < bytes.size()) {
        auto item = std::make_unique<ParamData>();
        item->m_strName = "BinaryData";
        item->m_binary.assign(bytes.substr(bytes.size() - static_cast<size_t>(expected)));
        m_params.Append(std::move(item));
      } else {
        m_params.Clear();
      }
    } else if (ReadsFormItems(path)) {
      const std::string_view body = bytes.substr(blank + 4);
      if (IsEncodedForm(m_head, body)) {
        AddEncodedForm(body);
      } else {
        // Body text stops at the first zero byte.
        const std::string_view text = body.substr(0, body.find('\0'));
        size_t pos = 0;
        bool last = false;
        while (!last && !m_bRejected) {
          AddBodyLine(SplitLine(text, "\r\n", &pos, &last));
        }
      }
    }
  }
  if (m_bRejected) {
    m_params.Clear();
    m_head = RequestHead();
  }
  return m_params.Count() > 0;
}

void CReqParse::AddHeaderLine(std::string_view line) {
  auto item = std::make_unique<ParamData>();
  size_t pos = 0;
  bool requestLine = false;
  for (std::string_view raw = Tokenize(line, " ", &pos); !raw.empty();
       raw = Tokenize(line, " ", &pos)) {
    std::string token = UrlDecode(raw);
    if (item->m_strName.empty() && item->m_values.empty()) {
      requestLine = IsRequestLineName(token);
    }
    if (Utf16Length(token) > kMaxHeaderTokenUnits) {
      if (requestLine) {
        m_bRejected = true;
        return;
      }
      token.resize(Utf16Prefix(token, kMaxHeaderTokenUnits).size());
    }
    if (item->m_strName.empty() && item->m_values.empty()) {
      item->m_strName = std::move(token);
      if (item->m_strName.empty()) {
        return;  // the name decoded to nothing ("%00"): no item
      }
    } else {
      item->m_values.push_back(std::move(token));
    }
  }
  if (!item->m_strName.empty()) {
    m_params.Append(std::move(item));
  }
}

namespace {

// A body token as text: a large token (a page image) is valid UTF-8 as a rule
// and is copied once; only one that needs cleaning is converted.
std::string BodyToken(std::string_view token) {
  return IsValidUtf8(token) ? std::string(token) : RepairedUtf8(token);
}

}  // namespace

bool CReqParse::IsEncodedForm(const RequestHead& head, std::string_view body) {
  const std::vector<std::string> types = head.Values("Content-Type");
  if (types.size() != 1) {
    return false;
  }
  const std::string_view type = TrimBlanks(std::string_view(types[0]).substr(0, types[0].find(';')));
  if (!EqualsIgnoreCase(type, "application/x-www-form-urlencoded")) {
    return false;
  }
  // What URLSearchParams writes: letters, digits, "*-._", "+" for a blank
  // and "%XX" for every other byte, joined by "=" and "&". A body with any
  // other byte (a data URL written as it is, "data:image/png;base64,...")
  // was not encoded, and its "+" stays a "+".
  return std::all_of(body.begin(), body.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("*-._+%=&").find(c) != std::string_view::npos;
  });
}

void CReqParse::AddEncodedForm(std::string_view body) {
  // As browsers read such a body: "&" separates the pairs (empty ones are
  // skipped), the first "=" the name from the value, and both are decoded.
  size_t piecePos = 0;
  for (std::string_view piece = Tokenize(body, "&", &piecePos); !piece.empty();
       piece = Tokenize(body, "&", &piecePos)) {
    if (m_params.Count() - m_nHeaderItems >= kMaxFormItems) {
      LogInfo("request refused: more than " + std::to_string(kMaxFormItems) + " form items");
      m_bRejected = true;
      return;
    }
    auto item = std::make_unique<ParamData>();
    const size_t equals = piece.find('=');
    item->m_strName = UrlDecode(piece.substr(0, equals));
    if (equals != std::string_view::npos) {
      item->m_values.push_back(UrlDecode(piece.substr(equals + 1)));
    }
    m_params.Append(std::move(item));
  }
}

void CReqParse::AddBodyLine(std::string_view line) {
  // The separators are ASCII, so splitting before cleaning gives the same
  // pieces as cleaning the whole line first, without a copy of the line.
  size_t piecePos = 0;
  for (std::string_view piece = Tokenize(line, "&", &piecePos); !piece.empty();
       piece = Tokenize(line, "&", &piecePos)) {
    if (m_params.Count() - m_nHeaderItems >= kMaxFormItems) {
      LogInfo("request refused: more than " + std::to_string(kMaxFormItems) + " form items");
      m_bRejected = true;
      return;
    }
    auto item = std::make_unique<ParamData>();
    size_t pos = 0;
    item->m_strName = BodyToken(Tokenize(piece, "=", &pos));
    for (std::string_view value = Tokenize(piece, "=", &pos); !value.empty();
         value = Tokenize(piece, "=", &pos)) {
      item->m_values.push_back(BodyToken(value));
    }
    m_params.Append(std::move(item));
  }
}

const ParamData* CReqParse::FindItem(std::string_view name) const {
  const int index = m_params.Find(name);
  return index < 0 ? nullptr : &m_params.Item(static_cast<size_t>(index));
}

int64_t CReqParse::GetContentLength() const {
  // Lengths past the largest request are refused before a request is parsed;
  // this only keeps the conversion defined.
  const uint64_t length = m_head.ContentLength().value_or(0);
  return static_cast<int64_t>(std::min<uint64_t>(length, INT64_MAX));
}

bool CReqParse::IsRequestLineItem() const {
  // No item left (a dropped upload), or a request line that decoded to no
  // name, gives no target.
  return m_bRequestItem && m_params.Count() > 0 && IsRequestLineName(m_params.Item(0).m_strName);
}

std::string CReqParse::GetRawPath() const {
  if (!IsRequestLineItem()) {
    return {};
  }
  std::string target = m_head.Target();
  const size_t mark = target.rfind('?');
  if (mark != std::string::npos && mark >= 1) {
    target.resize(mark);
  }
  return target;
}

std::string CReqParse::GetPath() const { return UrlDecode(GetRawPath()); }

std::string CReqParse::RawQuery() const {
  if (!IsRequestLineItem()) {
    return {};
  }
  const std::string& target = m_head.Target();
  const size_t mark = target.rfind('?');
  if (mark == std::string::npos || mark < 1 || mark + 1 >= target.size()) {
    return {};
  }
  return target.substr(mark + 1);
}

std::string CReqParse::GetQuery() const { return UrlDecode(RawQuery()); }

std::string CReqParse::GetQueryName() const {
  // Split as sent, then decoded: an encoded "&" or "=" is part of the name.
  const std::string query = RawQuery();
  size_t piecePos = 0;
  for (std::string_view piece = Tokenize(query, "&", &piecePos); !piece.empty();
       piece = Tokenize(query, "&", &piecePos)) {
    size_t pos = 0;
    if (UrlDecode(Tokenize(piece, "=", &pos)) == "name") {
      const std::string value = UrlDecode(Tokenize(piece, "=", &pos));
      if (!value.empty()) {
        return value;
      }
    }
  }
  return {};
}

}  // namespace qb
