#pragma once
// Private to platform/security: owning handles for OpenSSL objects. Not included by public headers,
// so users of the library never see OpenSSL.

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string_view>

namespace security::detail {

struct OpenSslDeleter {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_MAC* p) const { EVP_MAC_free(p); }
  void operator()(EVP_MAC_CTX* p) const { EVP_MAC_CTX_free(p); }
  void operator()(EVP_CIPHER* p) const { EVP_CIPHER_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
};

template <class T>
using Owned = std::unique_ptr<T, OpenSslDeleter>;

// Logs OpenSSL's reason for the failed `call` and ends the process. For the calls that cannot fail
// on good arguments (making a context, digesting bytes in memory with a built-in algorithm): their
// failure means OpenSSL is broken or memory is gone, nothing a caller could handle, and going on
// would hand out a wrong digest or key.
[[noreturn]] void fatalOpenSslFailure(const char* call);
// OpenSSL's "1 on success" convention.
inline void requireOpenSsl(int result, const char* call) {
  if (result != 1) fatalOpenSslFailure(call);
}
template <class T>
T* checkedAlloc(T* p, const char* call = "allocation") {
  if (!p) fatalOpenSslFailure(call);
  return p;
}

inline const unsigned char* ucharData(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace security::detail
