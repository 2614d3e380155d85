#include "platform/security/rc4.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <climits>
#include <utility>

#include "platform/security/openssl_util.h"

namespace security {
namespace {

constexpr size_t kMaxKeyLength = 256;

// RC4 lives in OpenSSL's legacy provider. It is loaded into a library context of its own, so the
// default context that TLS and the other ciphers use keeps its default provider untouched.
// Made once and kept for the life of the process.
const EVP_CIPHER* legacyRc4() {
  static const EVP_CIPHER* cipher = [] {
    OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
    if (!ctx) return static_cast<EVP_CIPHER*>(nullptr);
    if (!OSSL_PROVIDER_load(ctx, "legacy")) {
      OSSL_LIB_CTX_free(ctx);
      return static_cast<EVP_CIPHER*>(nullptr);
    }
    return EVP_CIPHER_fetch(ctx, "RC4", nullptr);
  }();
  return cipher;
}

bool rc4OpenSsl(const EVP_CIPHER* cipher, std::string& bytes, std::string_view key) {
  detail::Owned<EVP_CIPHER_CTX> ctx(detail::checkedAlloc(EVP_CIPHER_CTX_new()));
  // The key length must be set between choosing the cipher and giving the key.
  if (!EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) ||
      !EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())) ||
      !EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, detail::ucharData(key), nullptr)) {
    return false;
  }
  auto* p = reinterpret_cast<unsigned char*>(bytes.data());
  size_t left = bytes.size();
  while (left > 0) {
    int chunk = left > INT_MAX / 2 ? INT_MAX / 2 : static_cast<int>(left);
    int written = 0;
    if (!EVP_EncryptUpdate(ctx.get(), p, &written, p, chunk) || written != chunk) return false;
    p += chunk;
    left -= static_cast<size_t>(chunk);
  }
  return true;
}

}  // namespace

void detail::rc4Portable(std::string& bytes, std::string_view key) {
  unsigned char s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
  for (size_t i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xFF;
    std::swap(s[i], s[j]);
  }
  size_t i = 0, j = 0;
  for (char& c : bytes) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    c = static_cast<char>(static_cast<unsigned char>(c) ^ s[(s[i] + s[j]) & 0xFF]);
  }
}

bool rc4InPlace(std::string& bytes, std::string_view key) {
  if (key.empty() || key.size() > kMaxKeyLength) return false;
  if (const EVP_CIPHER* cipher = legacyRc4()) {
    std::string work = bytes;
    if (rc4OpenSsl(cipher, work, key)) {
      bytes = std::move(work);
      return true;
    }
  }
  detail::rc4Portable(bytes, key);
  return true;
}

std::optional<std::string> rc4(std::string_view bytes, std::string_view key) {
  std::string out(bytes);
  if (!rc4InPlace(out, key)) return std::nullopt;
  return out;
}

}  // namespace security
