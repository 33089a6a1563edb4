/*
 * Builds a self-signed P-256 certificate authority in memory and signs day-long server
 * certificates with it, returning them as PEM text. newCertificate fills the fields both kinds
 * share, addExtension attaches X.509v3 extensions from OpenSSL's text notation, and toPEM
 * serialises through a memory BIO. Every checked OpenSSL step goes through require, which throws
 * std::runtime_error naming the step. Each OpenSSL object is held by a unique_ptr with its
 * matching free function, so a throw frees what was built. The CA key and certificate stay in Keys
 * so that issue() can sign with them.
 */
#include "Beamwright/Internal/Controllers/YouTube/Testing/TestCertificateAuthority.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace beamwright::testing {

namespace {

// A named deleter: clang gives each lambda in an alias template its own type,
// so a decltype(lambda) deleter would make every use a different unique_ptr.
template <class T, void (*Free)(T*)>
struct FreeWith {
  // Calls the OpenSSL free function given as a template argument.
  void operator()(T* p) const { Free(p); }
};

template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, FreeWith<T, Free>>;

// The message names the step, e.g. "test certificate authority: key generation failed".
void require(bool ok, const char* step) {
  if (!ok) {
    throw std::runtime_error(std::string("test certificate authority: ") + step + " failed");
  }
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Setting issuer and subject lets values such as "hash" compute key identifiers. The nodb
  // context has no config database, so each value must be literal text.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  // Returns null when OpenSSL cannot parse the value, e.g. a malformed subjectAltName string.
  // X509_add_ext with -1 appends the extension.
  Owned<X509_EXTENSION, X509_EXTENSION_free> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  require(extension != nullptr, "building an extension");
  require(X509_add_ext(certificate, extension.get(), -1) == 1, "adding an extension");
}

Owned<X509, X509_free> newCertificate(EVP_PKEY* key, const std::string& commonName, long serial) {
  Owned<X509, X509_free> certificate(X509_new());
  require(certificate != nullptr, "X509_new");
  // Version values count from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
  // Valid from 60 seconds ago to cover small clock differences, until 86400 seconds (one day) from
  // now.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 60 * 60);
  X509_set_pubkey(certificate.get(), key);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  // Length -1 makes OpenSSL take the length of the NUL-terminated common name.
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                             -1, 0);
  return certificate;
}

std::string toPEM(const auto& write) {
  Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
  require(bio != nullptr && write(bio.get()), "writing PEM");
  char* data = nullptr;
  // The data pointer refers to memory inside the BIO, so it is copied into the string before the
  // BIO is freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

struct TestCertificateAuthority::Keys {
  Owned<EVP_PKEY, EVP_PKEY_free> key;
  Owned<X509, X509_free> certificate;
};

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName) : keys_(std::make_unique<Keys>()) {
  keys_->key.reset(EVP_EC_gen("P-256"));
  require(keys_->key != nullptr, "key generation");
  keys_->certificate = newCertificate(keys_->key.get(), commonName, 1);
  X509* certificate = keys_->certificate.get();
  // Issuer equals subject, which makes the certificate self-signed; CA:TRUE and keyCertSign allow
  // it to sign the server certificates.
  X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
  addExtension(certificate, certificate, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(certificate, certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(certificate, certificate, NID_subject_key_identifier, "hash");
  require(X509_sign(certificate, keys_->key.get(), EVP_sha256()) > 0, "signing the CA");
  certificatePEM_ = toPEM([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate) == 1; });
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

IssuedCertificate TestCertificateAuthority::issue(const std::string& subjectAltNames) const {
  Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
  require(key != nullptr, "key generation");
  // One counter shared by every authority in the process, so the certificates it issues get serial
  // numbers 2, 3, 4 and so on; the CA itself uses 1.
  static long serial = 2;
  auto certificate = newCertificate(key.get(), "Driftdial test server", serial++);
  X509_set_issuer_name(certificate.get(), X509_get_subject_name(keys_->certificate.get()));
  addExtension(certificate.get(), keys_->certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(certificate.get(), keys_->certificate.get(), NID_ext_key_usage, "serverAuth");
  // The subjectAltNames text is passed through unchanged; a string OpenSSL cannot parse makes this
  // call throw.
  addExtension(certificate.get(), keys_->certificate.get(), NID_subject_alt_name, subjectAltNames.c_str());
  // Signed with the CA's key, not with the new server key.
  require(X509_sign(certificate.get(), keys_->key.get(), EVP_sha256()) > 0, "signing a server certificate");
  IssuedCertificate issued;
  issued.certificatePEM = toPEM([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()) == 1; });
  // Written without a cipher or passphrase, so the server can load it directly.
  issued.keyPEM = toPEM(
      [&](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1; });
  return issued;
}

}  // namespace beamwright::testing
