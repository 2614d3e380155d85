/*
 * Keeps one process-wide last error in a function-local static that each setLastOAuthError
 * overwrites. The getter answers only the message, and nothing before the first set or after
 * resetForTesting.
 */
#include "src/RavuzozOvirIvu_IOS/TCOError.h"

namespace {

struct LastError {
  bool set = false;
  int32_t code = 0;
  std::optional<std::string> message;
};

LastError& last() {
  static LastError e;
  return e;
}

}  // namespace

void TCOError::setLastOAuthError(int32_t code, const std::optional<std::string>& message) {
  last() = {true, code, message};
}

std::optional<std::string> TCOError::getLastOAuthError() {
  return last().set ? last().message : std::nullopt;
}

void TCOError::resetForTesting() {
  last() = {};
}
