#include "server/KeepAlive.h"

#include <gtest/gtest.h>

#include "server/Dispatcher.h"

namespace qb {
namespace {

TEST(KeepAlive, DecidesPerAnswer) {
  const std::string ok = SuccessAnswer("1");
  const std::string failure = ServerErrorAnswer("no-route");
  const std::string json = JsonAnswer("404 Not Found", "{}", "unknown-print-session");
  struct Row {
    const char* name;
    std::string request;
    std::string answer;
    size_t served;
    bool mayKeep;
    bool keep;
    bool sayClose;
  };
  const std::string get = "GET /dbAccess/CHK_DB HTTP/1.1\r\nHost: localhost\r\n";
  const Row rows[] = {
      {"asked", get + "Connection: keep-alive\r\n\r\n", ok, 1, true, true, false},
      {"asked in a list, any case", get + "connection: Foo, Keep-Alive\r\n\r\n", ok, 1, true, true,
       false},
      {"not asked: as always", get + "\r\n", ok, 1, true, false, false},
      {"client closes", get + "Connection: close\r\n\r\n", ok, 1, true, false, false},
      {"close wins", get + "Connection: keep-alive, close\r\n\r\n", ok, 1, true, false, false},
      {"HTTP/1.0", "GET /x HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", ok, 1, true, false, false},
      {"failure closes as it says", get + "Connection: keep-alive\r\n\r\n", failure, 1, true,
       false, false},
      {"JSON failure with a length goes on", get + "Connection: keep-alive\r\n\r\n", json, 1, true,
       true, false},
      {"POST with its length",
       "POST /print/status HTTP/1.1\r\nConnection: keep-alive\r\nContent-Length: 4\r\n\r\nid=0",
       ok, 1, true, true, false},
      {"POST ended by a pause",
       "POST /print/status HTTP/1.1\r\nConnection: keep-alive\r\n\r\nid=0", ok, 1, true, false,
       true},
      {"more bytes than announced",
       "POST /x HTTP/1.1\r\nConnection: keep-alive\r\nContent-Length: 1\r\n\r\nab", ok, 1, true,
       false, true},
      {"two lengths",
       "POST /x HTTP/1.1\r\nConnection: keep-alive\r\nContent-Length: 1\r\nContent-Length: 1\r\n"
       "\r\na",
       ok, 1, true, false, true},
      // Refused before anything runs: its refusal says Connection: close itself.
      {"chunked",
       "POST /x HTTP/1.1\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       ok, 1, true, false, false},
      {"a body without a length", get + "Connection: keep-alive\r\n\r\nxyz", ok, 1, true, false,
       true},
      {"last request of the connection", get + "Connection: keep-alive\r\n\r\n", ok,
       kMaxRequestsPerConnection, true, false, true},
      {"connection cannot go on", get + "Connection: keep-alive\r\n\r\n", ok, 1, false, false,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CReqParse request;
    request.Parse(row.request);
    const KeepAliveDecision decision = DecideKeepAlive(KeptRequestFactsOf(row.request), request,
                                                       row.answer, row.served, row.mayKeep);
    EXPECT_EQ(decision.keep, row.keep);
    EXPECT_EQ(decision.sayClose, row.sayClose);
  }
  EXPECT_EQ(WithConnectionClose(SuccessAnswer("1")),
            "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\nContent-Type: text/plain\r\n"
            "Content-Length: 1\r\nConnection: close\r\n\r\n1");
}

}  // namespace
}  // namespace qb
