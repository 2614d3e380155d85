#pragma once
// EncryptedCall: the two fields of an encrypted back-end call and the key its reply is read with.
//
// The call's parameters travel AES-encrypted under a fresh key; the key text travels RSA-encrypted
// under the public key of the certificate "rsa_public.der" in the app package:
//   "data"       = Base64 of the AES ciphertext of the plain parameter text,
//   "encryptkey" = Base64 of the RSA ciphertext of the key text,
// added to the request in that order, with the request's user info {"KEY": key text} so that the
// reply's "session" can be decrypted. When any step fails (no certificate, a cipher error) there
// is no call: make() answers none and an error of kEncryptedCallErrorDomain, and the caller must
// not send the request without its fields. Any thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/error.h"
#include "platform/base/error_list.h"

inline constexpr const char* kEncryptedCallErrorDomain = "EncryptedCallErrorDomain";
#define ENCRYPTED_CALL_ERRORS(X)                                                                   \
  /* The app package has no readable certificate rsa_public.der. */                                \
  X(EncryptedCallErrorNoCertificate, 1, "the certificate rsa_public.der is missing")               \
  /* The parameters could not be AES-encrypted under the fresh key. */                             \
  X(EncryptedCallErrorAES, 2, "the parameters could not be encrypted")                             \
  /* The key text could not be RSA-encrypted with the certificate (no usable public key in it). */ \
  X(EncryptedCallErrorRSA, 3, "the key could not be encrypted with the certificate")
enum EncryptedCallError : long { ENCRYPTED_CALL_ERRORS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(EncryptedCallError, kEncryptedCallErrorCodes, ENCRYPTED_CALL_ERRORS)
LW_ERROR_DOMAIN(kEncryptedCallErrorCodes, kEncryptedCallErrorDomain)

class EncryptedCall {
 public:
  // With the package's certificate.
  static std::optional<EncryptedCall> make(std::string_view plainText, base::ErrorPtr* error = nullptr);
  // With the given DER certificate (none: no certificate).
  static std::optional<EncryptedCall> make(std::string_view plainText,
                                           const std::optional<base::Data>& certificate,
                                           base::ErrorPtr* error = nullptr);
  // "rsa_public.der" of the main bundle; none when missing or unreadable.
  static std::optional<base::Data> packageCertificate();

  const std::string& keyText() const { return keyText_; }
  const std::string& data() const { return data_; }
  const std::string& encryptkey() const { return encryptkey_; }
  // {"data": ..., "encryptkey": ...} in that order.
  std::vector<std::pair<std::string, std::string>> fields() const {
    return {{"data", data_}, {"encryptkey", encryptkey_}};
  }
  // {"KEY": key text}.
  std::shared_ptr<base::Dictionary> userInfo() const;

 private:
  std::string keyText_, data_, encryptkey_;
};
