#pragma once
// A throw-away certificate authority made at test time (P-256, one day), and server
// certificates it signs for the names a loopback server answers to. All PEM in memory.

#include <memory>
#include <string>

namespace beamwright::testing {

struct IssuedCertificate {
  std::string certificatePEM;
  std::string keyPEM;
};

class TestCertificateAuthority {
 public:
  // Throws std::runtime_error when OpenSSL fails.
  explicit TestCertificateAuthority(const std::string& commonName = "Driftdial test CA");
  ~TestCertificateAuthority();
  TestCertificateAuthority(const TestCertificateAuthority&) = delete;
  TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

  const std::string& certificatePEM() const { return certificatePEM_; }

  // A server certificate for `subjectAltNames` in OpenSSL's notation ("IP:127.0.0.1,DNS:localhost").
  IssuedCertificate issue(const std::string& subjectAltNames) const;

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
  std::string certificatePEM_;
};

}  // namespace beamwright::testing
