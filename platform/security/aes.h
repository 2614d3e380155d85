#pragma once
// AES-128 in ECB mode with PKCS#7 padding, as the app's encrypted account calls use it.
//
// ECB leaks equal plaintext blocks; it is here because the server side of those calls speaks it,
// not as a recommendation. Keys are 16 raw bytes. Pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>

namespace security {

inline constexpr size_t kAes128KeyLength = 16;
inline constexpr size_t kAesBlockLength = 16;

// The ciphertext: the input padded to the next multiple of 16 (a whole block of 16 padding bytes
// when it already is one), so never empty. None when the key is not 16 bytes.
std::optional<std::string> aes128EcbEncrypt(std::string_view plain, std::string_view key);

// The plaintext with the padding removed. None when the key is not 16 bytes, the input is empty
// or not a multiple of 16, or the padding is not n bytes of value n (1 <= n <= 16).
std::optional<std::string> aes128EcbDecrypt(std::string_view cipher, std::string_view key);

}  // namespace security
