#include "server/RequestRefusal.h"

namespace qb {
namespace {

std::string_view StatusText(int status) {
  switch (status) {
    case 400:
      return "400 Bad Request";
    case 408:
      return "408 Request Timeout";
    case 411:
      return "411 Length Required";
    case 431:
      return "431 Request Header Fields Too Large";
    default:
      return "400 Bad Request";
  }
}

}  // namespace

std::string RequestRefusal::Answer() const {
  const std::string body = detail + "\n";
  std::string answer;
  answer.reserve(256 + body.size());
  answer.append("HTTP/1.1 ").append(StatusText(status)).append("\r\n");
  answer.append("Access-Control-Allow-Origin: *\r\n");
  answer.append("Access-Control-Expose-Headers: ").append(kErrorReasonHeader).append("\r\n");
  answer.append(kErrorReasonHeader).append(": ").append(reason).append("\r\n");
  answer.append("Content-Type: text/plain; charset=utf-8\r\n");
  answer.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  answer.append("Connection: close\r\n\r\n").append(body);
  return answer;
}

std::string RequestRefusal::LogText() const {
  return "refused a request (" + std::string(StatusText(status).substr(0, 3)) + " " +
         std::string(reason) + "): " + detail;
}

}  // namespace qb
