#pragma once
// Cryptographic random numbers from the system's generator (OpenSSL's DRBG, seeded by the kernel).
//
// These never fail quietly: if neither OpenSSL nor the kernel can give random bytes, the process
// aborts with a message rather than hand out predictable keys. Any thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace security {

void randomBytes(void* out, size_t length);
std::string randomBytes(size_t length);
// A 32-bit value, uniformly distributed over all 2^32 values (what arc4random gives).
uint32_t random32();

}  // namespace security
