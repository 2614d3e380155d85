#include "src/Config/NSDataAES.h"

#include "platform/base/base64.h"
#include "platform/base/log.h"
#include "platform/base/strings.h"
#include "platform/security/aes.h"
#include "platform/security/random.h"
#include "platform/security/rsa.h"

namespace {

// The key bytes of a key text. A text that does not decode to exactly 16 bytes would make the
// cipher read past (or short of) the key, so it is refused.
std::optional<std::string> keyBytes(std::string_view keyText) {
  auto key = base::base64Decode(keyText);
  if (!key || key->size() != security::kAes128KeyLength) {
    base::log(base::LogLevel::Error, "kCCSuccess NO!");
    return std::nullopt;
  }
  return key;
}

}  // namespace

namespace AES {

base::Data generateSalt128() {
  std::string bytes(16, '\0');
  // Each byte is the low byte of one 32-bit draw, as the key has always been made.
  for (char& b : bytes) b = static_cast<char>(security::random32() & 0xFF);
  return base::Data(std::move(bytes));
}

std::optional<std::string> AESEncrypt(std::string_view plainText, std::string_view keyText) {
  auto key = keyBytes(keyText);
  if (!key) return std::nullopt;
  auto cipher = security::aes128EcbEncrypt(plainText, *key);
  if (!cipher) {
    base::log(base::LogLevel::Error, "kCCSuccess NO!");
    return std::nullopt;
  }
  return base::base64Encode(*cipher);
}

std::optional<std::string> AESDecrypt(std::string_view base64CipherText, std::string_view keyText) {
  auto cipher = base::base64Decode(base64CipherText);
  if (!cipher) return std::nullopt;
  auto key = keyBytes(keyText);
  if (!key) return std::nullopt;
  auto plain = security::aes128EcbDecrypt(*cipher, *key);
  if (!plain) {
    base::log(base::LogLevel::Error, "kCCSuccess NO!");
    return std::nullopt;
  }
  if (!base::isValidUTF8(*plain)) return std::nullopt;
  return plain;
}

std::optional<base::Data> RESEncrypt(std::string_view text, const base::Data& certificate) {
  std::string_view bytes = text.substr(0, text.find('\0'));
  auto cipher = security::rsaEncryptWithCertificate(bytes, certificate.view());
  if (!cipher) return std::nullopt;
  return base::Data(std::move(*cipher));
}

}  // namespace AES
