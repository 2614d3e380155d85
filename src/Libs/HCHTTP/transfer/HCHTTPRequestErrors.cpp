/*
 * Builds the client's error objects. errorType() reads a client code back out of any error.
 * shared() keeps one lazily made error per code in a process-wide map guarded by a mutex. Each
 * named accessor caches a reference to its shared object, so every caller gets the same object.
 * makeError() builds a fresh error that carries a description and an optional underlying error.
 */
#include "src/Libs/HCHTTP/transfer/HCHTTPRequestErrors.h"

#include <map>
#include <mutex>

#include "platform/base/format.h"

namespace hchttp {

HCNetworkErrorType errorType(const base::ErrorPtr& error) {
  // A null error, or one of another domain, answers 0, which is none of the client's codes (they
  // run 1 to 11).
  if (!error || error->domain() != HCHTTPRequestErrorDomain) return static_cast<HCNetworkErrorType>(0);
  return static_cast<HCNetworkErrorType>(error->code());
}

namespace {
const base::ErrorPtr& shared(HCNetworkErrorType code) {
  // One object per code for the life of the process; never destroyed, so usable during exit.
  static std::mutex mu;
  static auto& table = *new std::map<long, base::ErrorPtr>;
  std::lock_guard lock(mu);
  // operator[] makes an empty slot the first time a code is asked for; entries are never erased
  // and std::map nodes do not move, so the reference answered stays valid after the lock is
  // released.
  auto& slot = table[code];
  if (!slot) slot = base::Error::make(HCHTTPRequestErrorDomain, code, errorCodeText(code));
  return slot;
}
}  // namespace

const base::ErrorPtr& requestTimedOutError() {
  // The function-local static is bound once, with thread-safe initialisation, so later calls skip
  // shared() and its mutex.
  static const base::ErrorPtr& e = shared(HCRequestTimedOutErrorType);
  return e;
}
const base::ErrorPtr& authenticationError() {
  static const base::ErrorPtr& e = shared(HCAuthenticationErrorType);
  return e;
}
const base::ErrorPtr& requestCancelledError() {
  static const base::ErrorPtr& e = shared(HCRequestCancelledErrorType);
  return e;
}
const base::ErrorPtr& unableToCreateRequestError() {
  static const base::ErrorPtr& e = shared(HCUnableToCreateRequestErrorType);
  return e;
}
const base::ErrorPtr& tooMuchRedirectionError() {
  static const base::ErrorPtr& e = shared(HCTooMuchRedirectionErrorType);
  return e;
}

base::ErrorPtr makeError(long code, const std::string& description, const base::ErrorPtr& underlying) {
  auto info = base::Dictionary::create();
  info->setObject(base::Value(description), base::Value(base::kLocalizedDescriptionKey));
  if (underlying) info->setObject(base::Value(underlying), base::Value(base::kUnderlyingErrorKey));
  return std::make_shared<base::Error>(HCHTTPRequestErrorDomain, code, info);
}

base::ErrorPtr bodyCannotGoAgainError(const std::string& bodyFile) {
  return makeError(HCFileManagementError,
                   base::format("The file at path '%@' is gone: the request cannot go out again", bodyFile));
}

}  // namespace hchttp
