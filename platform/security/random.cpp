/*
 * Fills buffers with cryptographic random bytes from OpenSSL, falling back chunk by chunk to the
 * kernel's getrandom and aborting when both fail.
 */
#include "platform/security/random.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace security {
namespace {

// The kernel's generator, used only when OpenSSL's refuses (it should not).
bool kernelRandom(unsigned char* out, size_t length) {
  // getrandom may return fewer bytes than asked or be interrupted; the loop resumes until every
  // byte is filled and gives up on any other error.
  while (length > 0) {
    ssize_t got = getrandom(out, length, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

void randomBytes(void* out, size_t length) {
  auto* p = static_cast<unsigned char*>(out);
  while (length > 0) {
    // RAND_bytes takes an int length, so a 3 GiB request runs as one INT_MAX chunk followed by the
    // remainder.
    int chunk = length > INT_MAX ? INT_MAX : static_cast<int>(length);
    if (RAND_bytes(p, chunk) != 1 && !kernelRandom(p, static_cast<size_t>(chunk))) {
      std::fputs("security: no source of random bytes\n", stderr);
      std::abort();
    }
    p += chunk;
    length -= static_cast<size_t>(chunk);
  }
}

std::string randomBytes(size_t length) {
  std::string out(length, '\0');
  randomBytes(out.data(), length);
  return out;
}

uint32_t random32() {
  uint32_t value;
  randomBytes(&value, sizeof value);
  return value;
}

}  // namespace security
