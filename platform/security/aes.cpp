#include "platform/security/aes.h"

#include <openssl/evp.h>

#include <climits>

#include "platform/security/openssl_util.h"

namespace security {
namespace {

std::optional<std::string> run(std::string_view in, std::string_view key, bool encrypt) {
  if (key.size() != kAes128KeyLength) return std::nullopt;
  if (!encrypt && (in.empty() || in.size() % kAesBlockLength != 0)) return std::nullopt;
  // Lengths beyond int cannot go through EVP in one call; nothing in the app comes near.
  if (in.size() > static_cast<size_t>(INT_MAX) - 2 * kAesBlockLength) return std::nullopt;

  detail::Owned<EVP_CIPHER_CTX> ctx(detail::checkedAlloc(EVP_CIPHER_CTX_new()));
  if (!EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, detail::ucharData(key), nullptr,
                         encrypt ? 1 : 0)) {
    return std::nullopt;
  }
  // EVP pads with PKCS#7 by default and checks every padding byte when decrypting.
  std::string out(in.size() + kAesBlockLength, '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int written = 0, last = 0;
  if (!EVP_CipherUpdate(ctx.get(), dst, &written, detail::ucharData(in), static_cast<int>(in.size())) ||
      !EVP_CipherFinal_ex(ctx.get(), dst + written, &last)) {
    return std::nullopt;
  }
  out.resize(static_cast<size_t>(written) + static_cast<size_t>(last));
  return out;
}

}  // namespace

std::optional<std::string> aes128EcbEncrypt(std::string_view plain, std::string_view key) {
  return run(plain, key, true);
}

std::optional<std::string> aes128EcbDecrypt(std::string_view cipher, std::string_view key) {
  return run(cipher, key, false);
}

}  // namespace security
