/*
 * Builds an encrypted call in a fixed order. A fresh 16-byte key is Base64-encoded into the key
 * text, the plain text is AES-encrypted under that key into data, and the key text is
 * RSA-encrypted with the certificate into encryptkey. The first step that fails logs, fills the
 * caller's error if one is given, and yields none.
 */
#include "src/Config/EncryptedCall.h"

#include "platform/base/base64.h"
#include "platform/base/bundle.h"
#include "platform/base/files.h"
#include "platform/base/log.h"
#include "src/Config/NSDataAES.h"

namespace {

// Logs the code's text and, when error is non-null, stores an error of kEncryptedCallErrorDomain
// with that code; it returns nullopt so that make can return its result directly.
std::nullopt_t fail(base::ErrorPtr* error, EncryptedCallError code) {
  const char* description = errorCodeText(code);
  base::logf(base::LogLevel::Error, "encrypted call not made: %s", description);
  if (error) *error = base::Error::make(kEncryptedCallErrorDomain, code, description);
  return std::nullopt;
}

}  // namespace

std::optional<base::Data> EncryptedCall::packageCertificate() {
  auto path = base::Bundle::mainBundle()->pathForResource("rsa_public", "der");
  if (!path) return std::nullopt;
  return base::files::read(*path).reportTo(nullptr);
}

std::optional<EncryptedCall> EncryptedCall::make(std::string_view plainText, base::ErrorPtr* error) {
  return make(plainText, packageCertificate(), error);
}

std::optional<EncryptedCall> EncryptedCall::make(std::string_view plainText,
                                                 const std::optional<base::Data>& certificate,
                                                 base::ErrorPtr* error) {
  EncryptedCall call;
  call.keyText_ = base::base64Encode(AES::generateSalt128().view());
  auto data = AES::AESEncrypt(plainText, call.keyText_);
  if (!data) return fail(error, EncryptedCallErrorAES);
  call.data_ = std::move(*data);
  // The certificate is checked only after AES succeeds, so an AES failure is the one reported even
  // when the certificate is also missing.
  if (!certificate) return fail(error, EncryptedCallErrorNoCertificate);
  auto key = AES::RESEncrypt(call.keyText_, *certificate);
  if (!key) return fail(error, EncryptedCallErrorRSA);
  call.encryptkey_ = base::base64Encode(key->view());
  return call;
}

std::shared_ptr<base::Dictionary> EncryptedCall::userInfo() const {
  return base::Dictionary::create({{"KEY", keyText_}}, false);
}
