#include "support/test_certificates.h"

#include <openssl/ecdsa.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace novu::testing {

namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  Check(ext != nullptr && X509_add_ext(cert, ext, -1) == 1, value);
  X509_EXTENSION_free(ext);
}

// Whether both halves of the certificate's ECDSA signature take their whole
// 32 bytes. Wine's certificate check puts the halves side by side without
// padding a shorter one, so it refuses such a signature as forged: about one
// certificate in a hundred, which made the Windows trust test fail now and
// then. Windows itself pads them.
bool SignatureHalvesAreWhole(const X509* cert) {
  const ASN1_BIT_STRING* bits = nullptr;
  X509_get0_signature(&bits, nullptr, cert);
  const unsigned char* p = bits->data;
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, bits->length);
  if (sig == nullptr) return false;
  const bool whole =
      BN_num_bytes(ECDSA_SIG_get0_r(sig)) == 32 && BN_num_bytes(ECDSA_SIG_get0_s(sig)) == 32;
  ECDSA_SIG_free(sig);
  return whole;
}

std::string FromBio(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

}  // namespace

Issued Issue(const char* cn, const char* san, bool ca, const Issued* issuer, long fromSeconds,
             long toSeconds) {
  static std::atomic<long> serial{1};
  Issued out{Key(EVP_EC_gen("P-256")), Cert(X509_new())};
  Check(out.key && out.cert, "allocation");
  X509* c = out.cert.get();
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
  X509_gmtime_adj(X509_getm_notBefore(c), fromSeconds);
  X509_gmtime_adj(X509_getm_notAfter(c), toSeconds);
  X509_set_pubkey(c, out.key.get());
  X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509* signer = issuer ? issuer->cert.get() : c;
  X509_set_issuer_name(c, X509_get_subject_name(signer));
  AddExtension(c, signer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  if (ca) AddExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  if (*san) AddExtension(c, signer, NID_subject_alt_name, san);
  // Each signature is drawn afresh, so a few tries give one with whole halves.
  bool whole = false;
  for (int tries = 0; tries < 100 && !whole; ++tries) {
    Check(X509_sign(c, issuer ? issuer->key.get() : out.key.get(), EVP_sha256()) > 0, "signature");
    whole = SignatureHalvesAreWhole(c);
  }
  Check(whole, "a signature whose halves take their whole length");
  return out;
}

std::string Pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  return FromBio(bio);
}

std::string Der(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  i2d_X509_bio(bio, cert);
  return FromBio(bio);
}

std::string KeyPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  return FromBio(bio);
}

}  // namespace novu::testing
