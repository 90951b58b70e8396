#include "server/RequestFramer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qb {
namespace {

using State = RequestFrame::State;

TEST(RequestFramer, DecidesWhenARequestIsComplete) {
  struct Row {
    const char* name;
    std::string received;
    State state;
    size_t size;     // for kComplete
    bool pauseEnds;  // for kNeedMore
  };
  const Row rows[] = {
      {"GET complete at the blank line", "GET /x HTTP/1.1\r\nHost: a\r\n\r\n", State::kComplete, 28,
       false},
      {"bytes after a GET are not part of it", "GET /x HTTP/1.1\r\n\r\nextra", State::kComplete, 19,
       false},
      {"header block still open: a pause does not end it", "GET /x HTTP/1.1\r\nHost: a\r\n",
       State::kNeedMore, 0, false},
      {"announced body not yet in", "POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc",
       State::kNeedMore, 0, false},
      {"announced body in", "POST /x HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", State::kComplete,
       42, false},
      {"bytes beyond the announced body cut", "POST /x HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcdef",
       State::kComplete, 42, false},
      {"length name in any case", "POST /x HTTP/1.1\r\ncontent-LENGTH:3\r\n\r\nabc",
       State::kComplete, 41, false},
      {"zero length", "POST /x HTTP/1.1\r\nContent-Length: 0\r\n\r\n", State::kComplete, 39,
       false},
      {"POST without length waits for a pause", "POST /x HTTP/1.1\r\n\r\nk=v", State::kNeedMore,
       0, true},
      {"GET with a body", "GET /x HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", State::kComplete, 40,
       false},
      {"announced beyond the limit", "POST /x HTTP/1.1\r\nContent-Length: 268435457\r\n\r\n",
       State::kTooLarge, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RequestFramer framer;
    const RequestFrame frame = framer.Update(row.received);
    EXPECT_EQ(frame.state, row.state);
    if (row.state == State::kComplete) {
      EXPECT_EQ(frame.size, row.size);
    }
    if (row.state == State::kNeedMore) {
      EXPECT_EQ(frame.pauseEnds, row.pauseEnds);
    }
  }
}

// `count` lines "a\r\n": a flood of the shortest header lines.
std::string ShortLines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "a\r\n";
  return lines;
}

// Raw requests at the framing level: every head is read once by one set of
// rules, and what the framer decides is what the parser will see.
TEST(RequestFramer, ReadsEveryHeadByOneSetOfRules) {
  struct Row {
    const char* name;
    std::string received;
    State state;
    size_t size = 0;            // kComplete
    int status = 0;             // kRefused
    std::string_view reason{};  // kRefused
  };
  const std::string body18 = "id=0&img=data:,abc";
  const std::string post = "POST /print/add HTTP/1.1\r\n";
  std::string hundredFields = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 100; ++i) hundredFields += "X-" + std::to_string(i) + ": a\r\n";
  const std::string headAtLimit =
      "GET / HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes - 16 - 3 - 4, 'x') + "\r\n\r\n";
  const Row rows[] = {
      // Content-Length: one rule, any legal spelling.
      {"length without a blank", post + "Content-Length:18\r\n\r\n" + body18, State::kComplete,
       post.size() + 21 + body18.size()},
      {"length after a tab", post + "Content-Length:\t18\r\n\r\n" + body18, State::kComplete,
       post.size() + 22 + body18.size()},
      {"blanks and tabs around the length", post + "Content-Length: \t18\t \r\n\r\n" + body18,
       State::kComplete, post.size() + 25 + body18.size()},
      {"two equal lengths", post + "Content-Length: 18\r\ncontent-length: 18\r\n\r\n" + body18,
       State::kComplete, post.size() + 42 + body18.size()},
      {"a list of equal lengths", post + "Content-Length: 18, 18\r\n\r\n" + body18,
       State::kComplete, post.size() + 26 + body18.size()},
      {"two different lengths",
       "POST /saveqx/save HTTP/1.1\r\nContent-Length:0\r\nContent-Length: 23\r\n\r\n" +
           std::string(23, 'd'),
       State::kRefused, 0, 400, "conflicting-content-length"},
      {"a list of different lengths", post + "Content-Length: 18, 19\r\n\r\n" + body18,
       State::kRefused, 0, 400, "conflicting-content-length"},
      {"a length with a sign", post + "Content-Length: +18\r\n\r\n" + body18, State::kRefused, 0,
       400, "bad-content-length"},
      {"a length with letters", post + "Content-Length: 18abc\r\n\r\n" + body18,
       State::kRefused, 0, 400, "bad-content-length"},
      {"an empty length", post + "Content-Length:\r\n\r\n", State::kRefused, 0, 400,
       "bad-content-length"},
      {"a blank between name and colon", post + "Content-Length : 18\r\n\r\n" + body18,
       State::kRefused, 0, 400, "bad-header-line"},
      // Transfer codings: no route reads a chunked body.
      {"chunked without a length",
       post + "Transfer-Encoding: chunked\r\n\r\n12\r\n" + body18 + "\r\n0\r\n\r\n",
       State::kRefused, 0, 411, "chunked-body"},
      {"chunked after another coding", post + "Transfer-Encoding: gzip, Chunked\r\n\r\n",
       State::kRefused, 0, 411, "chunked-body"},
      {"chunked with a length",
       post + "Content-Length: 18\r\nTransfer-Encoding: chunked\r\n\r\n" + body18,
       State::kRefused, 0, 400, "length-and-transfer-encoding"},
      {"a coding that does not end in chunked", post + "Transfer-Encoding: gzip\r\n\r\n",
       State::kRefused, 0, 400, "bad-transfer-encoding"},
      {"a GET with a chunked body", "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       State::kRefused, 0, 411, "chunked-body"},
      // Only the first line is the request line.
      {"a header line that looks like a request line",
       "POST /print/status HTTP/1.1\r\nGET /dbAccess/LOG@p=CUT1&t=2099-01-01%2000:00 "
       "HTTP/1.1\r\n\r\n",
       State::kRefused, 0, 400, "bad-header-line"},
      {"a folded line that looks like a request line",
       "POST /print/status HTTP/1.1\r\nX-A: 1\r\n GET /dbAccess/LOG@p=x&t=y HTTP/1.1\r\n\r\n",
       State::kRefused, 0, 400, "folded-header"},
      {"a line folded with a tab", "GET / HTTP/1.1\r\nX-A: 1\r\n\tmore\r\n\r\n", State::kRefused,
       0, 400, "folded-header"},
      {"a bare line feed inside a field",
       "POST /print/status HTTP/1.1\r\nX-A: 1\nGET /dbAccess/LOG@p=x HTTP/1.1\r\n\r\n",
       State::kRefused, 0, 400, "bad-header-value"},
      {"a bare line feed in the request line", "GET /x\nGET /y HTTP/1.1\r\n\r\n",
       State::kRefused, 0, 400, "bad-request-line"},
      {"an empty first line", "\r\nGET / HTTP/1.1\r\n\r\n", State::kRefused, 0, 400,
       "bad-request-line"},
      {"a field without a colon", "GET / HTTP/1.1\r\nAccept */*\r\n\r\n", State::kRefused, 0,
       400, "bad-header-line"},
      {"a field name with a separator", "GET / HTTP/1.1\r\nX(y): 1\r\n\r\n", State::kRefused, 0,
       400, "bad-header-line"},
      {"a NUL in Host", std::string("GET / HTTP/1.1\r\nHost: localhost\0.evil.com\r\n\r\n", 45),
       State::kRefused, 0, 400, "bad-header-value"},
      {"a control byte in Host", "GET / HTTP/1.1\r\nHost: local\x01host\r\n\r\n",
       State::kRefused, 0, 400, "bad-host"},
      // What the server always answered stays framed as before.
      {"no request line", "Host: localhost\r\nAccept: */*\r\n\r\n", State::kComplete, 32},
      {"a request line without target", "GET\r\n\r\n", State::kComplete, 7},
      {"empty field values", "GET / HTTP/1.1\r\nX-A:\r\nX-B: \r\n\r\n", State::kComplete, 31},
      // The limits of the head.
      {"100 fields", hundredFields + "\r\n", State::kComplete, hundredFields.size() + 2},
      {"101 fields", hundredFields + "X-100: a\r\n\r\n", State::kRefused, 0, 431,
       "too-many-header-lines"},
      {"101 short lines, no blank line yet", "GET / HTTP/1.1\r\n" + ShortLines(101),
       State::kRefused, 0, 431, "too-many-header-lines"},
      {"100 short lines, no blank line yet", "GET / HTTP/1.1\r\n" + ShortLines(100),
       State::kNeedMore},
      {"a head of exactly the limit", headAtLimit, State::kComplete, kMaxHeadBytes},
      {"a head one byte over the limit",
       "GET / HTTP/1.1\r\nX: x" + headAtLimit.substr(16 + 3), State::kRefused, 0, 431,
       "header-too-large"},
      {"an open head over the limit", "GET / HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes, 'x'),
       State::kRefused, 0, 431, "header-too-large"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RequestFramer framer;
    const RequestFrame frame = framer.Update(row.received);
    ASSERT_EQ(frame.state, row.state);
    if (row.state == State::kComplete) {
      EXPECT_EQ(frame.size, row.size);
    }
    if (row.state == State::kRefused) {
      EXPECT_EQ(framer.Refusal().status, row.status);
      EXPECT_EQ(framer.Refusal().reason, row.reason);
      // Refused for good: more bytes change nothing.
      EXPECT_EQ(framer.Update(row.received + "\r\n\r\n").state, State::kRefused);
    }
  }
}

// A flood of header lines is refused when the line past the limit ends,
// however it is split, before its blank line and before any line is stored.
TEST(RequestFramer, RefusesAHeaderFloodAsSoonAsItPassesTheLimit) {
  std::string flood = "GET /dbAccess/DB_URL HTTP/1.1\r\n";
  const size_t requestLine = flood.size();
  for (int i = 0; i < 1000; ++i) flood += "a\r\n";
  // The request line's end and kMaxHeaderFields + 1 field ends.
  const size_t refusedAt = requestLine + 3 * (kMaxHeaderFields + 1);
  for (const size_t step : {size_t{1}, size_t{2}, size_t{7}, size_t{4096}}) {
    SCOPED_TRACE(step);
    RequestFramer framer;
    size_t received = 0;
    State state = State::kNeedMore;
    while (state == State::kNeedMore && received < flood.size()) {
      received = std::min(flood.size(), received + step);
      state = framer.Update(std::string_view(flood).substr(0, received)).state;
    }
    EXPECT_EQ(state, State::kRefused);
    EXPECT_EQ(framer.Refusal().status, 431);
    EXPECT_GE(received, refusedAt);
    EXPECT_LT(received, refusedAt + step);
  }
}

// The framer's head is the one the request is parsed by.
TEST(RequestFramer, KeepsTheHeadItRead) {
  RequestFramer framer;
  const RequestFrame frame =
      framer.Update("POST /print/add HTTP/1.1\r\nHost: localhost\r\nContent-Length:2\r\n\r\nab");
  ASSERT_EQ(frame.state, State::kComplete);
  EXPECT_EQ(framer.Head().Method(), "POST");
  EXPECT_EQ(framer.Head().Target(), "/print/add");
  EXPECT_EQ(framer.Head().ContentLength(), 2u);
  EXPECT_EQ(framer.Head().Values("host"), std::vector<std::string>{"localhost"});
}

TEST(RequestFramer, FollowsARequestArrivingInPieces) {
  const std::string request =
      "POST /print/add HTTP/1.1\r\nContent-Length: 11\r\n\r\nid=0&img=ab";
  // Every split point, including one inside "\r\n\r\n".
  for (size_t cut = 1; cut < request.size(); ++cut) {
    SCOPED_TRACE(cut);
    RequestFramer framer;
    const RequestFrame first = framer.Update(std::string_view(request).substr(0, cut));
    EXPECT_EQ(first.state, State::kNeedMore);
    const RequestFrame whole = framer.Update(request);
    EXPECT_EQ(whole.state, State::kComplete);
    EXPECT_EQ(whole.size, request.size());
  }
}

TEST(RequestFramer, UnframedBytesBeyondTheLimitAreTooLarge) {
  RequestFramer framer;
  std::string received = "POST /x HTTP/1.1\r\n\r\n";
  EXPECT_EQ(framer.Update(received).state, State::kNeedMore);
  received.resize(kMaxRequestBytes + 1, 'a');
  EXPECT_EQ(framer.Update(received).state, State::kTooLarge);
}

}  // namespace
}  // namespace qb
