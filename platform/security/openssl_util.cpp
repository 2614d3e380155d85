#include "platform/security/openssl_util.h"

#include <openssl/err.h>

#include <cstdlib>
#include <string>

#include "platform/base/log.h"

namespace security::detail {

void fatalOpenSslFailure(const char* call) {
  char reason[256] = "no reason given";
  if (unsigned long code = ERR_get_error()) ERR_error_string_n(code, reason, sizeof reason);
  base::log(base::LogLevel::Error, std::string("OpenSSL: ") + call + " failed: " + reason);
  std::abort();
}

}  // namespace security::detail
