#include "server/RequestRefusal.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

// The answer names its reason where a page can read it; its body says why.
TEST(RequestRefusal, AnswersWithItsReason) {
  const RequestRefusal refusal{431, "too-many-header-lines", "the request has too many"};
  EXPECT_EQ(refusal.Answer(),
            "HTTP/1.1 431 Request Header Fields Too Large\r\n"
            "Access-Control-Allow-Origin: *\r\n"
            "Access-Control-Expose-Headers: X-Quillbox-Error\r\n"
            "X-Quillbox-Error: too-many-header-lines\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 25\r\n"
            "Connection: close\r\n"
            "\r\n"
            "the request has too many\n");
}

}  // namespace
}  // namespace qb
