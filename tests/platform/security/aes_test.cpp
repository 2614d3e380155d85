#include "platform/security/aes.h"

#include <gtest/gtest.h>

#include "platform/base/hex.h"
#include "platform/security/digest.h"

namespace {

using base::hexEncode;
using security::aes128EcbDecrypt;
using security::aes128EcbEncrypt;

std::string unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// ECB encrypts each block on its own, so the first blocks of a padded ciphertext are the raw
// cipher of the plaintext blocks: the known answers can be checked through the padded interface.
TEST(Aes128Ecb, KnownAnswers) {
  struct Case {
    const char *key, *plain, *cipher;
  };
  const Case cases[] = {
      // FIPS-197 appendix C.1.
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      // NIST SP 800-38A F.1.1, ECB-AES128, all four blocks at once.
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2"
       "445df4f9b17ad2b417be66c3710",
       "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf43b1cd7f598ece23881b00e3ed0306887b0c7"
       "85e27e8ad3f8223207104725dd4"},
  };
  for (const auto& c : cases) {
    std::string key = unhex(c.key), plain = unhex(c.plain);
    auto cipher = aes128EcbEncrypt(plain, key);
    ASSERT_TRUE(cipher);
    // A whole-block input gains one whole block of padding.
    ASSERT_EQ(cipher->size(), plain.size() + 16);
    EXPECT_EQ(hexEncode(cipher->substr(0, plain.size())), c.cipher);
    // That last block is the cipher of sixteen bytes of 0x10, whatever came before it.
    EXPECT_EQ(cipher->substr(plain.size()), aes128EcbEncrypt("", key)->substr(0, 16));
    EXPECT_EQ(aes128EcbDecrypt(*cipher, key), plain);
  }
}

TEST(Aes128Ecb, PaddedLengthsRoundTrip) {
  const std::string key = "0123456789abcdef";
  for (size_t n : {0, 1, 15, 16, 17, 31, 32, 33, 1000}) {
    std::string plain(n, '\0');
    for (size_t i = 0; i < n; ++i) plain[i] = static_cast<char>(i * 7);
    auto cipher = aes128EcbEncrypt(plain, key);
    ASSERT_TRUE(cipher);
    EXPECT_EQ(cipher->size(), (n / 16 + 1) * 16) << n;
    EXPECT_EQ(aes128EcbDecrypt(*cipher, key), plain) << n;
  }
}

TEST(Aes128Ecb, RejectsBadKeysAndLengths) {
  const std::string key(16, 'k');
  auto good = *aes128EcbEncrypt("sixteen byte txt", key);
  for (size_t n : {0, 15, 17, 32}) EXPECT_FALSE(aes128EcbEncrypt("x", std::string(n, 'k'))) << n;
  EXPECT_FALSE(aes128EcbDecrypt(good, std::string(15, 'k')));
  for (size_t n : {0, 1, 15, 17, 31}) EXPECT_FALSE(aes128EcbDecrypt(good.substr(0, n), key)) << n;
}

// Each row is one plaintext block whose ciphertext, taken alone, decrypts to that block: its
// tail then is the padding under test.
TEST(Aes128Ecb, ChecksEveryPaddingByte) {
  const std::string key(16, 'k');
  struct Case {
    std::string block;
    std::optional<std::string> plain;
  };
  const Case cases[] = {
      {std::string(15, 'x') + '\x01', std::string(15, 'x')},
      {std::string(14, 'x') + "\x02\x02", std::string(14, 'x')},
      {std::string(16, '\x10'), std::string()},
      {std::string(15, 'x') + '\x00', std::nullopt},
      {std::string(15, 'x') + '\x11', std::nullopt},
      {std::string(15, 'x') + '\x02', std::nullopt},
      {std::string(13, 'x') + "\x03\x02\x03", std::nullopt},
      {std::string(15, '\x10') + '\x0f', std::nullopt},
  };
  for (const auto& c : cases) {
    std::string cipher = aes128EcbEncrypt(c.block, key)->substr(0, 16);
    EXPECT_EQ(aes128EcbDecrypt(cipher, key), c.plain) << hexEncode(c.block);
  }
}

}  // namespace
