/*
 * Generates a P-256 key and a certificate signed with that same key, whose issuer is its own
 * subject, and writes both as PEM files into the given folder. Owned wraps each OpenSSL object so
 * it is freed on every path, including the std::runtime_error that require() throws when a step
 * fails.
 */
#include "Beamwright/Internal/Transport/Testing/SelfSignedCertificate.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace beamwright::testing {

namespace {

// A unique_ptr whose deleter calls the given OpenSSL free function; a lambda inside decltype needs
// C++20.
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, decltype([](T* p) { Free(p); })>;

void require(bool ok, const char* step) {
  if (!ok) {
    throw std::runtime_error(std::string("self-signed certificate: ") + step + " failed");
  }
}

void writePEM(const std::filesystem::path& path, const auto& write) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  require(file != nullptr, "opening a PEM file");
  // The file is closed before `ok` is checked, so a failed write does not leave it open.
  const bool ok = write(file);
  std::fclose(file);
  require(ok, "writing a PEM file");
}

}  // namespace

SelfSignedCertificate SelfSignedCertificate::create(const std::filesystem::path& folder) {
  Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
  require(key != nullptr, "key generation");

  Owned<X509, X509_free> certificate(X509_new());
  require(certificate != nullptr, "X509_new");
  // The version field counts from zero, so 2 makes an X.509 v3 certificate.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
  // Valid from one minute ago until one day from now: a peer whose clock runs slightly behind
  // still finds it valid.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 60 * 60);
  X509_set_pubkey(certificate.get(), key.get());
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Driftdial test cast device"), -1, -1, 0);
  // Issuer equal to subject, together with signing by its own key, makes the certificate
  // self-signed.
  X509_set_issuer_name(certificate.get(), name);
  require(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "signing");

  SelfSignedCertificate result{folder / "cast-peer-cert.pem", folder / "cast-peer-key.pem"};
  writePEM(result.certificatePath, [&](std::FILE* file) { return PEM_write_X509(file, certificate.get()) == 1; });
  writePEM(result.keyPath, [&](std::FILE* file) {
    // With no cipher and no password, the key is written unencrypted, so the peer can load it
    // without a passphrase.
    return PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  });
  return result;
}

}  // namespace beamwright::testing
