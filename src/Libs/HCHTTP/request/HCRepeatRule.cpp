#include "src/Libs/HCHTTP/request/HCRepeatRule.h"

#include <algorithm>
#include <iterator>

bool HCRepeatRule::isIdempotent(std::string_view method) {
  // Methods are case-sensitive: "post" is no POST, and no GET either.
  static constexpr std::string_view kIdempotent[] = {"GET", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE"};
  return std::find(std::begin(kIdempotent), std::end(kIdempotent), method) != std::end(kIdempotent);
}

bool HCRepeatRule::mayGoOutAgain(const Try& last) {
  if (!last.bodyFromStart) return false;
  switch (last.cause) {
    case Cause::ServerAsked:
    case Cause::Redirected:
    case Cause::Challenged:
      return true;
    case Cause::ConnectionDropped:
      if (last.reusedConnection && !last.answerStarted) return true;
      return isIdempotent(last.method);
    case Cause::TimedOut:
      // Silence says nothing of what the server did with the request.
      return isIdempotent(last.method);
  }
  return false;
}
