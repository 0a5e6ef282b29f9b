// SHA-256 through libcrypto's EVP interface.
#include "platform/sha256.h"

#ifndef _WIN32

#include <openssl/err.h>
#include <openssl/evp.h>

#include <string>

namespace novu::platform {

namespace {

// Fetched once: EVP_sha256() alone looks the algorithm up in the provider
// tables on every digest, under a lock the upload workers would share.
const EVP_MD* Algorithm() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

// One context per thread, reset for each digest instead of allocated: the
// workers hash every document they upload.
struct Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

Error LibraryError(const char* step) {
  std::string text = std::string("SHA-256: ") + step + " failed";
  if (const unsigned long code = ERR_get_error(); code != 0) {
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    text += std::string(" (") + reason + ")";
  }
  ERR_clear_error();
  return Error::Of(std::move(text));
}

}  // namespace

Result<std::array<std::uint8_t, 32>> Sha256(std::string_view bytes) {
  Result<std::array<std::uint8_t, 32>> out;
  const EVP_MD* md = Algorithm();
  if (!md) {
    out.err = LibraryError("fetching the algorithm from libcrypto");
    return out;
  }
  thread_local Context context;
  EVP_MD_CTX* ctx = context.ctx;
  unsigned int length = 0;
  if (!ctx || EVP_DigestInit_ex2(ctx, md, nullptr) != 1 ||
      EVP_DigestUpdate(ctx, bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ctx, out.value.data(), &length) != 1 || length != out.value.size()) {
    out.value = {};
    out.err = LibraryError("digest");
  }
  return out;
}

}  // namespace novu::platform

#endif  // !_WIN32
