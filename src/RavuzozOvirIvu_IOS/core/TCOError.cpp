/*
 * Keeps the last login error and the last messaging-path error, each as a code with optional text,
 * in one process-wide record reached through a shared instance. A setter replaces its whole slot,
 * the getters read it, and the testing reset drops the record. Every call must come from the main
 * thread.
 */
#include "src/RavuzozOvirIvu_IOS/core/TCOError.h"

#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"

namespace {

struct Record {
  int32_t code = 0;
  std::optional<std::string> msg;
};

// Each slot stays empty until its first setter call. That is how a getter tells "no error yet"
// (none) from an error that came without text.
struct LastErrors {
  std::optional<Record> oauth;
  std::optional<Record> qqApi;
};

// Process-wide, so base::resetSharedInstances() clears it with the kits' other state.
constinit base::SharedInstance<LastErrors> gLast;

LastErrors& last() {
  return *gLast.get();
}

}  // namespace

void TCOError::setLastOAuthError(int32_t code, const std::optional<std::string>& message) {
  LW_DCHECK_MAIN_THREAD();
  last().oauth = Record{code, message};
}

std::optional<std::string> TCOError::getLastOAuthError() {
  LW_DCHECK_MAIN_THREAD();
  return last().oauth ? last().oauth->msg : std::nullopt;
}

std::optional<int32_t> TCOError::getLastOAuthErrorCode() {
  LW_DCHECK_MAIN_THREAD();
  // The code is read only when the slot exists, so a code of 0 that was set still differs from no
  // error.
  return last().oauth ? std::optional<int32_t>(last().oauth->code) : std::nullopt;
}

void TCOError::setLastQQApiError(int32_t code, const std::optional<std::string>& message) {
  LW_DCHECK_MAIN_THREAD();
  last().qqApi = Record{code, message};
}

std::optional<std::string> TCOError::getLastQQApiError() {
  LW_DCHECK_MAIN_THREAD();
  return last().qqApi ? last().qqApi->msg : std::nullopt;
}

void TCOError::resetForTesting() {
  LW_DCHECK_MAIN_THREAD();
  // After this reset, every getter answers none until a setter writes again.
  gLast.reset();
}
