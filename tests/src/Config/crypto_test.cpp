/*
 * Known-answer and round-trip tests for AES over Base64 key text and Base64 ciphertext, for RSA
 * encryption under a certificate's public key (RESEncrypt), and for the HMAC-SHA1 and WXUtil
 * digests. They also cover EncryptedCall, which combines these pieces: a fresh AES key text
 * encrypts the parameters into "data", and the RSA-encrypted key text travels as "encryptkey".
 * Each RSA test generates a 1024-bit pair and a self-signed certificate whose DER serves as the
 * public key, so the pair can decrypt whatever the code under test produced.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/base/base64.h"
#include "platform/base/bundle.h"
#include "platform/base/hex.h"
#include "platform/security/digest.h"
#include "src/Config/EncryptedCall.h"
#include "src/Config/HMACSHA1.h"
#include "src/Config/NSDataAES.h"
#include "src/Config/WXUtil.h"
#include "tests/support/keys/rsa_test_keys.h"
#include "tests/support/temp_dir.h"

namespace {

// FIPS-197 key 000102...0f.
constexpr const char* kKeyText = "AAECAwQFBgcICQoLDA0ODw==";

// 16 bytes is five full 3-byte groups plus one byte, so Base64 gives 24 characters ending in two
// padding signs. Two calls must differ.
TEST(AESTest, SaltIsSixteenBytesAndItsKeyTextEndsInPadding) {
  base::Data salt = AES::generateSalt128();
  EXPECT_EQ(salt.size(), 16u);
  std::string keyText = base::base64Encode(salt.view());
  EXPECT_EQ(keyText.size(), 24u);
  EXPECT_EQ(keyText.substr(22), "==");
  EXPECT_NE(AES::generateSalt128(), salt);
}

TEST(AESTest, KnownAnswers) {
  // The FIPS-197 block, then the whole padding block PKCS#7 adds to a 16-byte input.
  std::string block("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16);
  // A 16-byte input gives 32 bytes of cipher, the data block plus a full padding block. Its first
  // 16 bytes equal the bare single-block result, which the hex check compares.
  auto cipher = AES::AESEncrypt(block, kKeyText);
  ASSERT_TRUE(cipher);
  EXPECT_EQ(*cipher, "acTg2Gp7BDDYzbeAcLTFWpVPZPLk6G6e7oLSAhZoSJk=");  // 32 bytes, 44 characters
  EXPECT_EQ(base::hexEncode(*base::base64Decode(*cipher)).substr(0, 32), "69c4e0d86a7b0430d8cdb78070b4c55a");

  // 36 bytes of JSON pad to 48 bytes, which is 64 Base64 characters.
  auto text = AES::AESEncrypt(R"({"mobile":"13800138000","pwd":"abc"})", kKeyText);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "8pI9PKmFGRi3YcSd+cMV/rYQ+0iuYLsnMBoCN/xMJf8f/4AtyoFiITbmqfLF3ap/");
  EXPECT_EQ(AES::AESDecrypt(*text, kKeyText), R"({"mobile":"13800138000","pwd":"abc"})");
}

TEST(AESTest, RoundTripsTextWithoutPaddingLeftOver) {
  // The empty string round-trips too, coming back empty rather than none, and multi-byte UTF-8
  // survives unchanged.
  for (std::string plain : {"", "a", "0123456789abcdef", "会话密钥 session"}) {
    auto cipher = AES::AESEncrypt(plain, kKeyText);
    ASSERT_TRUE(cipher) << plain;
    EXPECT_EQ(AES::AESDecrypt(*cipher, kKeyText), plain);
  }
}

// The key text must decode to 16 bytes. A wrong key is caught by the padding check, not by a
// length error.
TEST(AESTest, BadInputGivesNone) {
  auto cipher = *AES::AESEncrypt("secret", kKeyText);
  EXPECT_FALSE(AES::AESEncrypt("x", "c2hvcnQ="));  // a 5-byte key
  EXPECT_FALSE(AES::AESEncrypt("x", "not base64!"));
  EXPECT_FALSE(AES::AESDecrypt("%%%%", kKeyText));                    // not Base64
  EXPECT_FALSE(AES::AESDecrypt(cipher, "AAAAAAAAAAAAAAAAAAAAAA=="));  // wrong key: bad padding
  EXPECT_FALSE(AES::AESDecrypt("QUJD", kKeyText));                    // not whole blocks
}

TEST(RSATest, EncryptsWhatTheKeyPairDecrypts) {
  // A 1024-bit key gives 128-byte blocks. The 117-byte limit below leaves 11 bytes of each block
  // for padding.
  auto pair = security::testonly::RsaKeyPair::generate(1024);
  ASSERT_TRUE(pair);
  auto cert = pair->makeSelfSignedCertificate("test");
  ASSERT_TRUE(cert);
  base::Data der(cert->der);

  auto one = AES::RESEncrypt(kKeyText, der);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size(), 128u);
  EXPECT_EQ(pair->decrypt(one->view()), kKeyText);

  // 117 bytes fit one block, 118 need two; the text ends at its first NUL.
  EXPECT_EQ(AES::RESEncrypt(std::string(117, 'k'), der)->size(), 128u);
  auto two = AES::RESEncrypt(std::string(118, 'k'), der);
  EXPECT_EQ(two->size(), 256u);
  EXPECT_EQ(pair->decrypt(two->view()), std::string(118, 'k'));
  // Only "ab" comes back: the input is cut at its NUL before encryption.
  EXPECT_EQ(pair->decrypt(AES::RESEncrypt(std::string("ab\0cd", 5), der)->view()), "ab");

  // Empty text gives empty data rather than none, but a certificate that does not parse gives
  // none.
  auto empty = AES::RESEncrypt("", der);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(AES::RESEncrypt("x", base::Data(std::string("not a certificate"))));
}

TEST(DigestTest, KnownAnswers) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {HMACSHA1::hashedValue("Jefe", "what do ya want for nothing?"),
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      // Key and data end at their first NUL.
      {HMACSHA1::hashedValue(std::string("Jefe\0xx", 7), std::string("what do ya want for nothing?\0!", 30)),
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {WXUtil::md5("abc"), "900150983CD24FB0D6963F7D28E17F72"},
      {WXUtil::md5("中"), "AED1DFBC31703955E64806B799B67645"},
      {WXUtil::sha1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {WXUtil::sha1("中"), "0869071c92c0c11170ac87036bebedb52ea0c993"},
  };
  // md5 yields uppercase hex and sha1 lowercase, so a caller comparing digests must match each
  // case.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Each test gets its own key pair and certificate DER.
class EncryptedCallTest : public testing::Test {
 protected:
  void SetUp() override {
    pair_ = security::testonly::RsaKeyPair::generate(1024);
    ASSERT_TRUE(pair_);
    der_ = base::Data(pair_->makeSelfSignedCertificate("back end")->der);
  }
  std::optional<security::testonly::RsaKeyPair> pair_;
  base::Data der_;
};

TEST_F(EncryptedCallTest, WireFieldsCarryTheParametersAndTheKey) {
  const std::string plain = R"({"account":"13800138000","pwd":"e10adc3949ba59abbe56e057f20f883e"})";
  base::ErrorPtr error;
  auto call = EncryptedCall::make(plain, der_, &error);
  ASSERT_TRUE(call);
  EXPECT_FALSE(error);

  // 24 characters is the Base64 form of a 16-byte AES key.
  ASSERT_EQ(call->keyText().size(), 24u);
  auto fields = call->fields();
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].first, "data");
  EXPECT_EQ(fields[1].first, "encryptkey");
  // The server's side: RSA gives the key text, which opens the data.
  auto rsa = base::base64Decode(fields[1].second);
  ASSERT_TRUE(rsa);
  EXPECT_EQ(rsa->size(), pair_->blockSize());
  EXPECT_EQ(pair_->decrypt(*rsa), call->keyText());
  // This equality holds only because AES under a given key text is deterministic.
  EXPECT_EQ(fields[0].second, *AES::AESEncrypt(plain, call->keyText()));
  EXPECT_EQ(AES::AESDecrypt(fields[0].second, call->keyText()), plain);
  // The user info carries only the key text under "KEY", which is what opens an encrypted reply.
  EXPECT_EQ(call->userInfo()->count(), 1u);
  EXPECT_EQ(call->userInfo()->valueForKey("KEY").str(), call->keyText());

  // A reply's session, encrypted by the server under the same key, opens with the user info's key.
  auto session = AES::AESEncrypt("0123456789abcdef0123456789abcdef", call->keyText());
  EXPECT_EQ(AES::AESDecrypt(*session, call->userInfo()->valueForKey("KEY").str()),
            "0123456789abcdef0123456789abcdef");
}

// With no certificate the error code is NoCertificate; with bytes that do not yield a usable key
// it is the RSA code. Either way make returns none and sets the error in the EncryptedCall domain.
TEST_F(EncryptedCallTest, FailureIsReportedNotSentWithoutFields) {
  struct Case {
    std::optional<base::Data> certificate;
    EncryptedCallError code;
  } cases[] = {
      {std::nullopt, EncryptedCallErrorNoCertificate},
      {base::Data(std::string("\x30\x03\x02\x01\x00", 5)), EncryptedCallErrorRSA},
  };
  for (const auto& c : cases) {
    base::ErrorPtr error;
    EXPECT_FALSE(EncryptedCall::make("{}", c.certificate, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), kEncryptedCallErrorDomain);
    EXPECT_EQ(static_cast<EncryptedCallError>(error->code()), c.code);
  }
}

// With one argument, make uses the certificate from rsa_public.der in the main bundle's directory.
// While that file is missing, both packageCertificate and make give none.
TEST_F(EncryptedCallTest, ReadsTheCertificateFromThePackage) {
  testsupport::TempDir tmp("lw-bundle");
  const std::string dir = tmp.str();
  base::Bundle::setMainBundle(std::make_shared<base::Bundle>(dir));
  EXPECT_FALSE(EncryptedCall::packageCertificate());
  EXPECT_FALSE(EncryptedCall::make("{}"));
  { std::ofstream(dir + "/rsa_public.der", std::ios::binary) << der_.view(); }
  EXPECT_EQ(EncryptedCall::packageCertificate(), der_);
  EXPECT_TRUE(EncryptedCall::make("{}"));
  // Cleared so later tests do not read this temporary bundle.
  base::Bundle::setMainBundle(nullptr);
}

}  // namespace
