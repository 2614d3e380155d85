/*
 * Creates a throw-away certificate authority with OpenSSL and writes PEM files into a private
 * temporary folder. The constructor makes the self-signed root and then a server certificate;
 * issue, issueClient and selfSigned all go through make, which builds a fresh P-256 key and
 * certificate, writes both and frees them. The CA key and certificate stay in memory until the
 * destructor frees them and removes the folder.
 */
#include "tests/support/test_ca.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/base/files.h"

namespace testsupport {
namespace {

// The caller owns the key and frees it with EVP_PKEY_free.
EVP_PKEY* newKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) throw std::runtime_error("test CA: cannot make a key");
  return key;
}

// The extension is built from its text form with issuer and subject in the context, which the
// "hash" subject key identifier needs. X509_add_ext takes a copy, so the original is freed here.
void addExt(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) throw std::runtime_error("test CA: bad extension " + value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* newCert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuerKey, bool isCA,
              const std::vector<std::string>& altNames, const char* usage = "serverAuth") {
  // The counter is shared by every certificate in the process, so each gets its own serial; the
  // root, made first, gets 1.
  static std::atomic<long> serial{1};
  X509* cert = X509_new();
  // Version value 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  // Valid from a day before now to thirty days after, so a small clock difference does not reject
  // it.
  X509_gmtime_adj(X509_getm_notBefore(cert), -24 * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1,
                             -1, 0);
  // A null issuer makes the certificate self-signed: its own subject as issuer name, itself as
  // signer and its own key for signing.
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert;
  if (isCA) {
    addExt(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    addExt(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExt(cert, signer, NID_subject_key_identifier, "hash");
  } else {
    addExt(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    addExt(cert, signer, NID_ext_key_usage, usage);
    std::string san;
    for (const auto& n : altNames) san += (san.empty() ? "" : ",") + n;
    if (!san.empty()) addExt(cert, signer, NID_subject_alt_name, san);
  }
  if (!X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()))
    throw std::runtime_error("test CA: cannot sign");
  return cert;
}

void writeCert(const std::string& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("test CA: cannot write " + path);
  PEM_write_X509(f, cert);
  std::fclose(f);
}

void writeKey(const std::string& path, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("test CA: cannot write " + path);
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

}  // namespace

TestCA::TestCA() {
  auto folder = base::files::makeTemporaryDirectory("lw-test-ca");
  if (!folder) throw std::runtime_error("test CA: " + folder.error()->localizedDescription());
  dir_ = folder.releaseValue();
  EVP_PKEY* key = newKey();
  X509* cert = newCert(key, "Test Root CA", nullptr, nullptr, true, {});
  caKey_ = key;
  caCert_ = cert;
  caFile_ = dir_ + "/ca.pem";
  writeCert(caFile_, cert);
  // The CA fields must already be set here, because make signs with caCert_ and caKey_.
  server_ = issue({"IP:127.0.0.1", "DNS:localhost"}, "server");
}

TestCA::~TestCA() {
  X509_free(static_cast<X509*>(caCert_));
  EVP_PKEY_free(static_cast<EVP_PKEY*>(caKey_));
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

// The static is made on the first call and destroyed at exit, which removes its folder.
const TestCA& TestCA::shared() {
  static TestCA ca;
  return ca;
}

CertificateFiles TestCA::issue(const std::vector<std::string>& altNames, const std::string& stem) const {
  return make(stem, true, altNames, "serverAuth");
}

CertificateFiles TestCA::issueClient(const std::string& stem) const {
  return make(stem, true, {}, "clientAuth");
}

CertificateFiles TestCA::selfSigned(const std::vector<std::string>& altNames, const std::string& stem) const {
  return make(stem, false, altNames, "serverAuth");
}

CertificateFiles TestCA::make(const std::string& stem, bool signedByCA,
                              const std::vector<std::string>& altNames, const char* usage) const {
  EVP_PKEY* key = newKey();
  X509* cert = signedByCA ? newCert(key, stem, static_cast<X509*>(caCert_), static_cast<EVP_PKEY*>(caKey_),
                                    false, altNames, usage)
                          : newCert(key, stem, nullptr, nullptr, false, altNames, usage);
  // Both files are named after the stem, so reusing a stem overwrites the earlier files.
  CertificateFiles files{dir_ + "/" + stem + ".pem", dir_ + "/" + stem + ".key"};
  writeCert(files.certFile, cert);
  writeKey(files.keyFile, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  return files;
}

}  // namespace testsupport
