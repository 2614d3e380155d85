#include "platform/security/openssl_util.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <cstdlib>
#include <string>

#include "platform/base/log.h"

namespace security::detail {
namespace {

// OpenSSL frees its global state (algorithm tables, error queues) from an exit handler. A worker
// thread still hashing or encrypting while the process exits, such as a cache write in flight, would
// then read freed memory, and the crash handler hangs. Initialised first without that handler, the
// state lives to the end of the process.
[[maybe_unused]] const bool gOpenSslInitialised = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

}  // namespace

void fatalOpenSslFailure(const char* call) {
  char reason[256] = "no reason given";
  if (unsigned long code = ERR_get_error()) ERR_error_string_n(code, reason, sizeof reason);
  base::log(base::LogLevel::Error, std::string("OpenSSL: ") + call + " failed: " + reason);
  std::abort();
}

}  // namespace security::detail
