#include "tests/support/keys/rsa_test_keys.h"

#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <climits>

#include "platform/security/openssl_util.h"
#include "platform/security/random.h"

namespace security::testonly {

using detail::Owned;

struct RsaKeyPair::Key {
  Owned<EVP_PKEY> pkey;
};

namespace {

std::string bioText(BIO* bio) {
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

}  // namespace

std::optional<RsaKeyPair> RsaKeyPair::generate(int bits) {
  if (bits < 512) return std::nullopt;
  EVP_PKEY* pkey = EVP_RSA_gen(static_cast<unsigned int>(bits));
  if (!pkey) return std::nullopt;
  return RsaKeyPair(std::make_shared<const Key>(Key{Owned<EVP_PKEY>(pkey)}));
}

std::optional<RsaKeyPair> RsaKeyPair::fromPrivateKeyPem(std::string_view pem) {
  if (pem.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return std::nullopt;
  // An empty passphrase callback result keeps OpenSSL from prompting on a terminal.
  auto noPassword = [](char*, int, int, void*) { return 0; };
  Owned<EVP_PKEY> pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassword, nullptr));
  if (!pkey || EVP_PKEY_get_base_id(pkey.get()) != EVP_PKEY_RSA) return std::nullopt;
  return RsaKeyPair(std::make_shared<const Key>(Key{std::move(pkey)}));
}

size_t RsaKeyPair::blockSize() const {
  return static_cast<size_t>(EVP_PKEY_get_size(key_->pkey.get()));
}

std::string RsaKeyPair::privateKeyPem() const {
  Owned<BIO> bio(detail::checkedAlloc(BIO_new(BIO_s_mem())));
  if (!PEM_write_bio_PrivateKey(bio.get(), key_->pkey.get(), nullptr, nullptr, 0, nullptr, nullptr))
    return {};
  return bioText(bio.get());
}

std::optional<Certificate> RsaKeyPair::makeSelfSignedCertificate(std::string_view commonName,
                                                                 int days) const {
  Owned<X509> x509(X509_new());
  if (!x509 || days <= 0 || commonName.empty() || commonName.size() > 64) return std::nullopt;
  uint64_t serial = random32() | static_cast<uint64_t>(random32() & 0x7FFFFFFF) << 32;
  X509_NAME* name = X509_get_subject_name(x509.get());
  if (!X509_set_version(x509.get(), 2) ||
      !ASN1_INTEGER_set_uint64(X509_get_serialNumber(x509.get()), serial) ||
      !X509_gmtime_adj(X509_getm_notBefore(x509.get()), -3600) ||
      !X509_gmtime_adj(X509_getm_notAfter(x509.get()), static_cast<long>(days) * 86400) ||
      !X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, detail::ucharData(commonName),
                                  static_cast<int>(commonName.size()), -1, 0) ||
      !X509_set_issuer_name(x509.get(), name) || !X509_set_pubkey(x509.get(), key_->pkey.get()) ||
      !X509_sign(x509.get(), key_->pkey.get(), EVP_sha256())) {
    return std::nullopt;
  }
  Certificate out;
  int length = i2d_X509(x509.get(), nullptr);
  if (length <= 0) return std::nullopt;
  out.der.resize(static_cast<size_t>(length));
  auto* p = reinterpret_cast<unsigned char*>(out.der.data());
  if (i2d_X509(x509.get(), &p) != length) return std::nullopt;
  Owned<BIO> bio(detail::checkedAlloc(BIO_new(BIO_s_mem())));
  if (!PEM_write_bio_X509(bio.get(), x509.get())) return std::nullopt;
  out.pem = bioText(bio.get());
  return out;
}

std::optional<std::string> RsaKeyPair::decrypt(std::string_view cipher) const {
  const size_t k = blockSize();
  if (k == 0 || cipher.size() % k != 0) return std::nullopt;
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key_->pkey.get(), nullptr));
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
    return std::nullopt;
  }
  std::string out, block(k, '\0');
  for (size_t at = 0; at < cipher.size(); at += k) {
    size_t length = k;
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(block.data()), &length,
                         detail::ucharData(cipher.substr(at, k)), k) <= 0) {
      return std::nullopt;
    }
    out.append(block, 0, length);
  }
  return out;
}

std::optional<std::string> RsaKeyPair::encryptWithPrivateKey(std::string_view plain,
                                                             size_t chunkOverhead) const {
  const size_t k = blockSize();
  if (chunkOverhead < 11 || k <= chunkOverhead) return std::nullopt;
  const size_t chunk = k - chunkOverhead;
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key_->pkey.get(), nullptr));
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
    return std::nullopt;
  }
  std::string out;
  for (size_t at = 0; at < plain.size(); at += chunk) {
    std::string_view piece = plain.substr(at, chunk);
    size_t length = k;
    const size_t start = out.size();
    out.resize(start + k);
    if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(out.data() + start), &length,
                      detail::ucharData(piece), piece.size()) <= 0 ||
        length != k) {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace security::testonly
