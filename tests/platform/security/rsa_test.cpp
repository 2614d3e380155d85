#include "platform/security/rsa.h"

#include <gtest/gtest.h>

#include "tests/support/keys/rsa_test_keys.h"

namespace {

using security::rsaEncryptWithCertificate;
using security::testonly::RsaKeyPair;

// One key pair for the whole file: making one is the slow part.
class RsaTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto pair = RsaKeyPair::generate(1024);
    ASSERT_TRUE(pair);
    keys_ = new RsaKeyPair(*pair);
    auto cert = keys_->makeSelfSignedCertificate("lingwifi test");
    ASSERT_TRUE(cert);
    cert_ = new security::testonly::Certificate(*cert);
  }
  static void TearDownTestSuite() {
    delete keys_;
    delete cert_;
  }
  static RsaKeyPair* keys_;
  static security::testonly::Certificate* cert_;
};
RsaKeyPair* RsaTest::keys_ = nullptr;
security::testonly::Certificate* RsaTest::cert_ = nullptr;

TEST_F(RsaTest, ChunksOfKMinus11RoundTrip) {
  const size_t k = keys_->blockSize();
  ASSERT_EQ(k, 128u);
  const size_t chunk = k - security::kRsaPkcs1Overhead;
  // The 24-character AES key text is one chunk; then the chunk edges and several blocks.
  for (size_t n : {size_t{1}, size_t{24}, chunk, chunk + 1, 2 * chunk, 3 * chunk + 5}) {
    std::string plain(n, '\0');
    for (size_t i = 0; i < n; ++i) plain[i] = static_cast<char>(i % 251);
    auto cipher = rsaEncryptWithCertificate(plain, cert_->der);
    ASSERT_TRUE(cipher) << n;
    EXPECT_EQ(cipher->size(), (n + chunk - 1) / chunk * k) << n;
    EXPECT_EQ(keys_->decrypt(*cipher), plain) << n;
  }
}

TEST_F(RsaTest, EmptyInputGivesEmptyOutput) {
  auto cipher = rsaEncryptWithCertificate("", cert_->der);
  ASSERT_TRUE(cipher);
  EXPECT_EQ(*cipher, "");
}

TEST_F(RsaTest, PaddingIsRandom) {
  EXPECT_NE(rsaEncryptWithCertificate("same", cert_->der), rsaEncryptWithCertificate("same", cert_->der));
}

TEST_F(RsaTest, BadCertificatesGiveNone) {
  const std::string& der = cert_->der;
  const std::string cases[] = {
      "",
      "not a certificate",
      der.substr(0, der.size() / 2),
      der.substr(0, der.size() - 1),
      der + '\0',  // trailing bytes
      cert_->pem,  // PEM is not DER
      std::string("\x30\x82\xff\xff", 4),
  };
  for (const auto& bad : cases) EXPECT_FALSE(rsaEncryptWithCertificate("key", bad)) << bad.size();
  std::string flipped = der;
  flipped[flipped.size() / 3] ^= 0x01;  // may still parse; must never crash
  (void)rsaEncryptWithCertificate("key", flipped);
}

// The other direction: blocks the key's holder made with the private key open with the certificate.
TEST_F(RsaTest, PrivateKeyBlocksOpenWithTheCertificatesKey) {
  const size_t k = keys_->blockSize(), chunk = k - security::kRsaPkcs1Overhead;
  for (size_t n : {size_t{0}, size_t{1}, chunk, chunk + 1, 3 * chunk + 5}) {
    std::string plain(n, '\0');
    for (size_t i = 0; i < n; ++i) plain[i] = static_cast<char>(i % 251);
    auto blocks = keys_->encryptWithPrivateKey(plain);
    ASSERT_TRUE(blocks) << n;
    EXPECT_EQ(blocks->size(), (n + chunk - 1) / chunk * k) << n;
    EXPECT_EQ(security::rsaDecryptWithCertificate(*blocks, cert_->der), plain) << n;
  }
  auto blocks = keys_->encryptWithPrivateKey("signed");
  auto other = RsaKeyPair::generate(1024);
  ASSERT_TRUE(blocks && other);
  // Another key's blocks, a cut block, blocks made for the key (padding type 2), a bad certificate.
  EXPECT_FALSE(security::rsaDecryptWithCertificate(*other->encryptWithPrivateKey("signed"), cert_->der));
  EXPECT_FALSE(security::rsaDecryptWithCertificate(blocks->substr(1), cert_->der));
  EXPECT_FALSE(security::rsaDecryptWithCertificate(*rsaEncryptWithCertificate("x", cert_->der), cert_->der));
  EXPECT_FALSE(security::rsaDecryptWithCertificate(*blocks, cert_->der + '\0'));
  EXPECT_FALSE(keys_->encryptWithPrivateKey("x", k));
}

TEST_F(RsaTest, KeyPairHelpers) {
  EXPECT_EQ(cert_->pem.rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
  // A key read back from its PEM text decrypts what was encrypted for the original.
  auto reread = RsaKeyPair::fromPrivateKeyPem(keys_->privateKeyPem());
  ASSERT_TRUE(reread);
  auto cipher = rsaEncryptWithCertificate("round trip", cert_->der);
  EXPECT_EQ(reread->decrypt(*cipher), "round trip");
  // Another key cannot, and a length that is no multiple of k is refused.
  auto other = RsaKeyPair::generate(1024);
  ASSERT_TRUE(other);
  EXPECT_NE(other->decrypt(*cipher), "round trip");
  EXPECT_FALSE(keys_->decrypt(cipher->substr(1)));
  EXPECT_FALSE(
      RsaKeyPair::fromPrivateKeyPem("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"));
  EXPECT_FALSE(RsaKeyPair::generate(256));
}

TEST(Rsa, LargerKeysUseLargerBlocks) {
  auto keys = RsaKeyPair::generate(2048);
  ASSERT_TRUE(keys);
  auto cert = keys->makeSelfSignedCertificate("two");
  ASSERT_TRUE(cert);
  std::string plain(245, 'p');  // exactly one chunk of a 256-byte key
  auto cipher = rsaEncryptWithCertificate(plain, cert->der);
  ASSERT_TRUE(cipher);
  EXPECT_EQ(cipher->size(), 256u);
  EXPECT_EQ(keys->decrypt(*cipher), plain);
}

}  // namespace
