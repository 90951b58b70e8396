#include "server/RequestHead.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace qb {
namespace {

TEST(RequestHead, KeepsTheRequestLineAndFieldsAsSent) {
  RequestHead head;
  ASSERT_FALSE(head.Read("POST  /print/add?x=%41  HTTP/1.1\r\nHost:localhost:3210\r\n"
                         "origin: \t https://a.example \t\r\nX-Empty:\r\nORIGIN: b\r\n"));
  EXPECT_EQ(head.RequestLine(), "POST  /print/add?x=%41  HTTP/1.1");
  EXPECT_EQ(head.Method(), "POST");
  EXPECT_EQ(head.Target(), "/print/add?x=%41");  // not decoded here
  ASSERT_EQ(head.Fields().size(), 4u);
  EXPECT_EQ(head.Fields()[0].name, "Host");
  EXPECT_EQ(head.Fields()[0].value, "localhost:3210");
  EXPECT_EQ(head.Fields()[2].value, "");
  EXPECT_EQ(head.Values("Origin"), (std::vector<std::string>{"https://a.example", "b"}));
  EXPECT_EQ(head.ContentLength(), std::nullopt);
}

TEST(RequestHead, ReadsContentLengthByOneRule) {
  struct Row {
    const char* name;
    std::string fields;
    std::optional<uint64_t> length;  // when sound
    std::string_view reason;         // when refused
  };
  const Row rows[] = {
      {"plain", "Content-Length: 18", 18, ""},
      {"leading zeros", "Content-Length: 0018", 18, ""},
      {"a list of one value", "Content-Length: 18 ,18", 18, ""},
      {"more digits than a number holds: the largest",
       "Content-Length: 99999999999999999999999", std::numeric_limits<uint64_t>::max(), ""},
      {"an empty list element", "Content-Length: 18,", std::nullopt, "bad-content-length"},
      {"two values", "Content-Length: 18\r\nContent-Length: 0", std::nullopt,
       "conflicting-content-length"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RequestHead head;
    const std::optional<RequestRefusal> refused = head.Read("POST /x HTTP/1.1\r\n" + row.fields);
    if (row.reason.empty()) {
      ASSERT_FALSE(refused) << refused->detail;
      EXPECT_EQ(head.ContentLength(), row.length);
    } else {
      ASSERT_TRUE(refused);
      EXPECT_EQ(refused->reason, row.reason);
    }
  }
}

TEST(RequestHead, ARefusedHeadIsEmpty) {
  RequestHead head;
  ASSERT_FALSE(head.Read("GET /a HTTP/1.1\r\nHost: a"));
  const std::optional<RequestRefusal> refused = head.Read("GET /b HTTP/1.1\r\nHost: a\r\nBad line");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(head.Method(), "");
  EXPECT_TRUE(head.Fields().empty());
}

}  // namespace
}  // namespace qb
