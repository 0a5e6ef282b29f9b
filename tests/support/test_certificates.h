#pragma once
// TLS certificates made for a test (OpenSSL, Linux): an authority of the
// test's own and the certificates it issues, good or bad on purpose.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace novu::testing {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

struct Issued {
  Key key;
  Cert cert;
};

// A certificate for a new key named `cn`, with the subject alternative names
// `san` (none when empty), signed by `issuer` (itself when null), valid from
// `fromSeconds` to `toSeconds` from now. Throws std::runtime_error when
// OpenSSL fails.
Issued Issue(const char* cn, const char* san, bool ca, const Issued* issuer,
             long fromSeconds = -3600, long toSeconds = 24 * 3600);

// The certificate in PEM and in DER form.
std::string Pem(X509* cert);
std::string Der(X509* cert);
// The key in PEM form (unencrypted).
std::string KeyPem(EVP_PKEY* key);

}  // namespace novu::testing
