/*
 * Computes MD5, SHA-1 and SHA-256 digests and HMAC-SHA1 through OpenSSL's EVP and HMAC calls. Each
 * failure is passed to requireOpenSsl or fatalOpenSslFailure instead of being returned.
 * StreamingDigest keeps its algorithm and EVP context in a private State. The constructor
 * initialises that context, update feeds it, and final reads the digest and re-initialises it.
 */
#include "platform/security/digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/security/openssl_util.h"

namespace security {
namespace {

using detail::checkedAlloc;
using detail::Owned;
using detail::requireOpenSsl;

std::string oneShot(const EVP_MD* md, std::string_view bytes) {
  // EVP_MAX_MD_SIZE fits any of these digests; length then reports the real size, 16, 20 or 32
  // bytes.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  requireOpenSsl(EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr), "EVP_Digest");
  return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace

std::string md5(std::string_view bytes) {
  return oneShot(EVP_md5(), bytes);
}
std::string sha1(std::string_view bytes) {
  return oneShot(EVP_sha1(), bytes);
}
std::string sha256(std::string_view bytes) {
  return oneShot(EVP_sha256(), bytes);
}

std::string hmacSha1(std::string_view key, std::string_view bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // HMAC() with a null key pointer would mean "no key" even for length 0; pass a real pointer.
  static const unsigned char kEmpty = 0;
  const unsigned char* keyBytes = key.empty() ? &kEmpty : detail::ucharData(key);
  if (!HMAC(EVP_sha1(), keyBytes, static_cast<int>(key.size()), detail::ucharData(bytes), bytes.size(), out,
            &length)) {
    detail::fatalOpenSslFailure("HMAC");
  }
  return std::string(reinterpret_cast<const char*>(out), length);
}

struct StreamingDigest::State {
  // The algorithm is kept so start can reset the context to the same digest after each final.
  const EVP_MD* md;
  Owned<EVP_MD_CTX> ctx;
  void start() { requireOpenSsl(EVP_DigestInit_ex(ctx.get(), md, nullptr), "EVP_DigestInit_ex"); }
};

StreamingDigest::StreamingDigest(Algorithm algorithm) {
  // Any algorithm other than Md5 or Sha1 selects SHA-256.
  const EVP_MD* md = algorithm == Algorithm::Md5    ? EVP_md5()
                     : algorithm == Algorithm::Sha1 ? EVP_sha1()
                                                    : EVP_sha256();
  state_.reset(new State{md, Owned<EVP_MD_CTX>(checkedAlloc(EVP_MD_CTX_new(), "EVP_MD_CTX_new"))});
  state_->start();
}

// A move transfers state_ and leaves the source without one; this is why a moved-from object may
// only be assigned to or destroyed.
StreamingDigest::StreamingDigest(StreamingDigest&&) noexcept = default;
StreamingDigest& StreamingDigest::operator=(StreamingDigest&&) noexcept = default;
StreamingDigest::~StreamingDigest() = default;

void StreamingDigest::update(std::string_view bytes) {
  requireOpenSsl(EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size()), "EVP_DigestUpdate");
}

std::string StreamingDigest::final() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  requireOpenSsl(EVP_DigestFinal_ex(state_->ctx.get(), out, &length), "EVP_DigestFinal_ex");
  // Resetting here starts a new digest: update("a"), final() gives the digest of "a", and a
  // following update("b"), final() gives the digest of "b" alone.
  state_->start();
  return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace security
