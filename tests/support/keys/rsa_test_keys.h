#pragma once
// Test and loopback helpers: RSA key pairs, self-signed certificates over them and private-key
// decryption of the blocks rsaEncryptWithCertificate makes.
//
// Not for the app: it only ever holds a server's certificate. Tests make a key pair to check what
// the app encrypts; the loopback back end makes (or loads) one to read the app's encrypted calls
// and ships the certificate to the app's package. Everything here is in namespace
// security::testonly so that a use from app code stands out.
//
// A key pair is an immutable value; copies share the key. Any thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace security::testonly {

struct Certificate {
  std::string der;
  std::string pem;  // "-----BEGIN CERTIFICATE-----" ...
};

class RsaKeyPair {
 public:
  // A fresh key of `bits` bits (at least 512; public exponent 65537). None if OpenSSL fails.
  static std::optional<RsaKeyPair> generate(int bits = 1024);
  // A key from its PEM text (PKCS#8 or PKCS#1, unencrypted); none when it is no RSA private key.
  static std::optional<RsaKeyPair> fromPrivateKeyPem(std::string_view pem);

  // k: the size of one RSA block in bytes.
  size_t blockSize() const;
  // PKCS#8 PEM ("-----BEGIN PRIVATE KEY-----").
  std::string privateKeyPem() const;
  // A self-signed X.509 v3 certificate over the public key, subject and issuer "CN=<commonName>",
  // valid from one hour ago for `days` days, signed with SHA-256.
  std::optional<Certificate> makeSelfSignedCertificate(std::string_view commonName, int days = 3650) const;
  // Undoes rsaEncryptWithCertificate: the input is whole k-byte blocks, each PKCS#1 v1.5 padded;
  // answers their contents concatenated. None on a length that is no multiple of k or a bad block.
  std::optional<std::string> decrypt(std::string_view cipher) const;
  // The other way round: `plain` in chunks of at most k - chunkOverhead bytes, each made into one
  // k-byte block with the private key (PKCS#1 v1.5, block type 1), as rsaDecryptWithCertificate reads
  // them. None when a chunk fails or the overhead leaves no room.
  std::optional<std::string> encryptWithPrivateKey(std::string_view plain, size_t chunkOverhead = 11) const;

 private:
  struct Key;
  explicit RsaKeyPair(std::shared_ptr<const Key> key) : key_(std::move(key)) {}
  std::shared_ptr<const Key> key_;
};

}  // namespace security::testonly
