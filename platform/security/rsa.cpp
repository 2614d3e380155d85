/*
 * Encrypts data for the RSA public key in a DER certificate with PKCS#1 v1.5 padding, and recovers
 * data from blocks padded and signed with the matching private key. Both parse exactly one
 * certificate, require an RSA key, and work block by block with the key size k as the block
 * length.
 */
#include "platform/security/rsa.h"

#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <climits>

#include "platform/security/openssl_util.h"

namespace security {

namespace {

// Exactly one DER certificate (trailing bytes refused); none otherwise.
detail::Owned<X509> parseCertificate(std::string_view der) {
  // d2i_X509 takes a long length, so larger inputs are refused before the cast.
  if (der.empty() || der.size() > static_cast<size_t>(LONG_MAX)) return nullptr;
  const unsigned char* cursor = detail::ucharData(der);
  detail::Owned<X509> certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  // d2i_X509 advances cursor past what it parsed; bytes left over mean the input is not a single
  // certificate.
  if (!certificate || cursor != detail::ucharData(der) + der.size()) return nullptr;
  return certificate;
}

// The certificate's RSA key (owned by the certificate); null when it holds another kind.
EVP_PKEY* rsaKeyOf(X509* certificate) {
  // The key must not be used after the Owned<X509> it came from is destroyed; both callers keep
  // the certificate alive for the whole call.
  EVP_PKEY* key = X509_get0_pubkey(certificate);
  if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return nullptr;
  return key;
}

}  // namespace

std::optional<std::string> rsaEncryptWithCertificate(std::string_view plain, std::string_view derCertificate,
                                                     size_t chunkOverhead) {
  if (chunkOverhead < kRsaPkcs1Overhead) return std::nullopt;
  detail::Owned<X509> certificate = parseCertificate(derCertificate);
  if (!certificate) return std::nullopt;
  EVP_PKEY* key = rsaKeyOf(certificate.get());
  if (!key) return std::nullopt;
  int size = EVP_PKEY_get_size(key);
  // Each block carries k minus chunkOverhead bytes of input; e.g. a 2048-bit key (k = 256) with an
  // overhead of 11 takes 245 bytes per block, so 500 bytes become blocks of 245, 245 and 10, and
  // 768 bytes of output.
  if (size <= 0 || static_cast<size_t>(size) <= chunkOverhead) return std::nullopt;
  const size_t k = static_cast<size_t>(size), chunk = k - chunkOverhead;

  detail::Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key, nullptr));
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
    return std::nullopt;
  }
  std::string out;
  out.reserve((plain.size() + chunk - 1) / chunk * k);
  // Empty input skips the loop and yields an empty string.
  for (size_t at = 0; at < plain.size(); at += chunk) {
    std::string_view piece = plain.substr(at, chunk);
    size_t blockLength = k;
    size_t start = out.size();
    out.resize(start + k);
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data() + start), &blockLength,
                         detail::ucharData(piece), piece.size()) <= 0 ||
        blockLength != k) {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<std::string> rsaDecryptWithCertificate(std::string_view cipher,
                                                     std::string_view derCertificate) {
  detail::Owned<X509> certificate = parseCertificate(derCertificate);
  if (!certificate) return std::nullopt;
  EVP_PKEY* key = rsaKeyOf(certificate.get());
  if (!key) return std::nullopt;
  int size = EVP_PKEY_get_size(key);
  if (size <= 0) return std::nullopt;
  const size_t k = static_cast<size_t>(size);
  detail::Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key, nullptr));
  if (!ctx || EVP_PKEY_verify_recover_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
    return std::nullopt;
  }
  std::string out, block(k, '\0');
  for (size_t at = 0; at < cipher.size(); at += k) {
    std::string_view piece = cipher.substr(at, k);
    // The input must be a whole number of k-byte blocks; a short tail rejects everything, while
    // empty input gives an empty result.
    if (piece.size() != k) return std::nullopt;
    size_t length = k;
    // Recovery strips the padding, so each block contributes only its recovered length to the
    // output.
    if (EVP_PKEY_verify_recover(ctx.get(), reinterpret_cast<unsigned char*>(block.data()), &length,
                                detail::ucharData(piece), piece.size()) <= 0) {
      return std::nullopt;
    }
    out.append(block, 0, length);
  }
  return out;
}

}  // namespace security
