#pragma once
// The app's ciphers for its encrypted account and payment calls (class operations of the AES
// category): a fresh AES key, AES-128-ECB with PKCS#7 padding under that key, and RSA PKCS#1 v1.5
// under the public key of the server's certificate. EncryptedCall.h puts them together.
//
// Keys travel as their key text: the standard Base64 of the 16 key bytes (24 characters ending in
// "=="). Failures are logged and give none. Pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/value.h"

namespace AES {

// 16 cryptographically random bytes.
base::Data generateSalt128();
// Base64 of the ciphertext of the text's UTF-8 bytes; none when the key text is not the Base64 of
// 16 bytes.
std::optional<std::string> AESEncrypt(std::string_view plainText, std::string_view keyText);
// The plain text of a Base64 ciphertext; none when the Base64, the key, the padding or the text's
// UTF-8 is bad.
std::optional<std::string> AESDecrypt(std::string_view base64CipherText, std::string_view keyText);
// The RSA blocks (k bytes per k - 11 bytes of input) of the text's bytes up to its first NUL;
// empty for an empty text; none when the certificate or its key is unusable.
std::optional<base::Data> RESEncrypt(std::string_view text, const base::Data& certificate);

}  // namespace AES
