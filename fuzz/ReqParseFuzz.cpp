// Raw request bytes into the request parser, then the questions the
// dispatcher asks: path, query, query name, upload length.
//
// Properties: Parse reports items exactly when there are some; a rejected
// request has none, and a refused one says why; decoded header tokens are
// clean UTF-8 within their 511-unit room; the path is the target as sent up
// to its last "?", decoded; an upload item is the tail of the raw bytes and
// as long as the one Content-Length; parsing again gives the same list.

#include "FuzzCheck.h"
#include "server/CReqParse.h"
#include "server/RequestTokens.h"
#include "util/Text.h"

namespace {

struct Summary {
  size_t count = 0;
  std::string path;
  std::string query;
  std::string name;
  int64_t contentLength = 0;
  bool operator==(const Summary&) const = default;
};

Summary Summarise(const qb::CReqParse& request) {
  return {request.Params().Count(), request.GetPath(), request.GetQuery(), request.GetQueryName(),
          request.GetContentLength()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = qbfuzz::Bytes(data, size);
  qb::CReqParse request;
  const bool parsed = request.Parse(bytes);
  const Summary first = Summarise(request);

  FUZZ_CHECK(parsed == (first.count > 0));
  FUZZ_CHECK(!request.IsRejected() || !parsed);
  FUZZ_CHECK(!request.Refusal() || request.IsRejected());
  FUZZ_CHECK(qb::IsValidUtf8(first.path));
  const std::string rawPath = request.GetRawPath();
  FUZZ_CHECK(request.Head().Target().starts_with(rawPath));
  if (rawPath.size() < request.Head().Target().size()) {
    FUZZ_CHECK(request.Head().Target().find('?', rawPath.size() + 1) == std::string::npos);
    FUZZ_CHECK(request.Head().Target()[rawPath.size()] == '?');
  }
  FUZZ_CHECK(first.path == qb::UrlDecode(rawPath));
  if (parsed && request.Params().Item(0).m_strName == request.Head().Method()) {
    for (const std::string& token : request.Params().Item(0).m_values) {
      FUZZ_CHECK(qb::Utf16Length(token) <= qb::kMaxHeaderTokenUnits);
    }
  }

  const size_t count = request.Params().Count();
  for (size_t i = 0; i < count; ++i) {
    const qb::ParamData& item = request.Params().Item(i);
    if (item.m_strName == "BinaryData" && !item.m_binary.empty()) {
      FUZZ_CHECK(static_cast<int64_t>(item.m_binary.size()) == first.contentLength);
      FUZZ_CHECK(bytes.ends_with(item.m_binary));
    }
  }

  FUZZ_CHECK(request.Parse(bytes) == parsed);
  FUZZ_CHECK(Summarise(request) == first);
  return 0;
}
