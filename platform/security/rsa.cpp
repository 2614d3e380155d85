#include "platform/security/rsa.h"

#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <climits>

#include "platform/security/openssl_util.h"

namespace security {

std::optional<std::string> rsaEncryptWithCertificate(std::string_view plain, std::string_view derCertificate,
                                                     size_t chunkOverhead) {
  if (chunkOverhead < kRsaPkcs1Overhead) return std::nullopt;
  if (derCertificate.empty() || derCertificate.size() > static_cast<size_t>(LONG_MAX)) return std::nullopt;
  const unsigned char* cursor = detail::ucharData(derCertificate);
  detail::Owned<X509> certificate(d2i_X509(nullptr, &cursor, static_cast<long>(derCertificate.size())));
  if (!certificate || cursor != detail::ucharData(derCertificate) + derCertificate.size())
    return std::nullopt;

  EVP_PKEY* key = X509_get0_pubkey(certificate.get());  // owned by the certificate
  if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return std::nullopt;
  int size = EVP_PKEY_get_size(key);
  if (size <= 0 || static_cast<size_t>(size) <= chunkOverhead) return std::nullopt;
  const size_t k = static_cast<size_t>(size), chunk = k - chunkOverhead;

  detail::Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key, nullptr));
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
    return std::nullopt;
  }
  std::string out;
  out.reserve((plain.size() + chunk - 1) / chunk * k);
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

}  // namespace security
