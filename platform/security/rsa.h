#pragma once
// RSA encryption with PKCS#1 v1.5 padding under the public key of an X.509 certificate, as the
// app's encrypted account calls send their AES key.
//
// The certificate is only a carrier for the key: it is not checked for trust, validity dates or
// use, just as the phone takes the public key of a trust whose verdict it never reads.
// Pure functions, any thread. (Key pairs and certificates for tests: tests/support/keys.)

#include <optional>
#include <string>
#include <string_view>

namespace security {

// PKCS#1 v1.5 needs 11 bytes of every k-byte block for its padding.
inline constexpr size_t kRsaPkcs1Overhead = 11;

// Encrypts `plain` in successive chunks of at most k - 11 bytes (k = the key's size in bytes,
// 128 for a 1024-bit key), each into one k-byte block, and answers the blocks concatenated.
// Empty input gives empty output (not none). None when the bytes are not exactly one DER
// certificate (trailing bytes included), its key is not RSA, or a chunk fails to encrypt.
// The padding is random: two calls give different blocks for the same input.
// `chunkOverhead` (at least kRsaPkcs1Overhead) sets the chunk size k - chunkOverhead, for peers that
// expect smaller chunks; none when it leaves no room.
std::optional<std::string> rsaEncryptWithCertificate(std::string_view plain, std::string_view derCertificate,
                                                     size_t chunkOverhead = kRsaPkcs1Overhead);

// Reads blocks the certificate's key holder made with its private key (PKCS#1 v1.5, block type 1):
// `cipher` is taken in k-byte blocks, each opened with the public key, and the contents are answered
// concatenated. Empty input gives empty output. None when the bytes are not one DER certificate with
// an RSA key, the length is no multiple of k, or a block does not open.
std::optional<std::string> rsaDecryptWithCertificate(std::string_view cipher,
                                                     std::string_view derCertificate);

}  // namespace security
