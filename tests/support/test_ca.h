#pragma once
// A throw-away certificate authority for TLS tests, made with OpenSSL when first asked for and kept
// for the life of the test process in a temporary folder (removed at exit).
//
// shared() holds a CA certificate (caFile, PEM) and a server certificate for 127.0.0.1 and
// localhost signed by it (serverCertFile / serverKeyFile). issue() makes further server
// certificates with other subject alternative names ("DNS:other.test", "IP:127.0.0.1").

#include <string>
#include <vector>

namespace testsupport {

struct CertificateFiles {
  std::string certFile;
  std::string keyFile;
};

class TestCA {
 public:
  static const TestCA& shared();

  const std::string& caFile() const { return caFile_; }
  const std::string& serverCertFile() const { return server_.certFile; }
  const std::string& serverKeyFile() const { return server_.keyFile; }
  // A new server certificate signed by this CA for the given alternative names.
  CertificateFiles issue(const std::vector<std::string>& altNames, const std::string& stem) const;
  // A client certificate (extended key usage clientAuth) signed by this CA, for servers that ask for one.
  CertificateFiles issueClient(const std::string& stem) const;
  // A self-signed server certificate no CA vouches for.
  CertificateFiles selfSigned(const std::vector<std::string>& altNames, const std::string& stem) const;

  TestCA();
  ~TestCA();

 private:
  // A key and a certificate for it (signed by this CA or by itself), written as PEM files.
  CertificateFiles make(const std::string& stem, bool signedByCA, const std::vector<std::string>& altNames,
                        const char* usage) const;

  std::string dir_;
  std::string caFile_;
  CertificateFiles server_;
  void* caKey_ = nullptr;   // EVP_PKEY*
  void* caCert_ = nullptr;  // X509*
};

}  // namespace testsupport
