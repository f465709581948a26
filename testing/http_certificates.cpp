/*
 * Builds a two-step certificate chain with OpenSSL and leaves it on disk as PEM. The constructor
 * first makes a self-signed authority, then a server certificate whose issuer name, key identifier
 * and signature come from that authority, so the order cannot be swapped. The public key text is
 * taken from the finished server certificate.
 */
#include "testing/http_certificates.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <span>
#include <stdexcept>

#include "engine/net/web_types.h"

namespace testing_support {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

Key NewKey() {
  Key key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "key generation");
  return key;
}

// The context names the subject and issuer, from which values such as "hash" and "keyid" are
// computed, so the certificate needs its public key before this call. X509_add_ext stores a copy,
// hence the free afterwards.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  Check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A null issuer makes the certificate its own issuer and signs it with its own key.
Cert NewCert(EVP_PKEY* key, const char* commonName, long serial, X509* issuer,
             EVP_PKEY* issuerKey) {
  Cert cert(X509_new());
  // X.509 counts versions from zero: 2 means version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Starting an hour in the past tolerates small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (!issuer) {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    // Copied from the issuer's subject key identifier, which the authority branch has added.
    AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
  }
  // Signing comes last because the signature covers the fields and extensions set above.
  Check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signing");
  return cert;
}

// A null cert selects the private key, written without encryption. The file is closed before the
// check, which may throw.
void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  Check(f != nullptr, "writing PEM");
  bool ok = cert ? PEM_write_X509(f, cert) == 1
                 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(f);
  Check(ok, "writing PEM");
}

}  // namespace

TestCertificates::TestCertificates() {
  Key caKey = NewKey();
  Cert ca = NewCert(caKey.get(), "Test CA", 1, nullptr, nullptr);
  Key serverKey = NewKey();
  Cert server = NewCert(serverKey.get(), "127.0.0.1", 2, ca.get(), caKey.get());
  WritePem(CaFile(), ca.get(), nullptr);
  WritePem(CertFile(), server.get(), nullptr);
  WritePem(KeyFile(), nullptr, serverKey.get());

  const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(server.get());
  serverKeyHex_ = vorta::PublicKeyHex(std::span<const uint8_t>(bits->data, bits->length));
}

}  // namespace testing_support
