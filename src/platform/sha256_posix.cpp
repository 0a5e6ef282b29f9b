// SHA-256 through libcrypto's EVP interface, loaded at the first digest.
//
// Linked, libcrypto would be mapped and relocated as every program starts,
// which costs the window about a millisecond before it shows (and libcurl,
// opened at the first request, brings it along anyway before the first
// upload is hashed). So the few entry points used are looked up in the
// library opened on first use, as the service client does with libcurl.
#include "platform/sha256.h"

#ifndef _WIN32

#include <dlfcn.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <string>

namespace novu::platform {

namespace {

constexpr char kLibrary[] = "libcrypto.so.3";

struct Crypto {
  decltype(&::EVP_MD_fetch) mdFetch = nullptr;
  decltype(&::EVP_MD_CTX_new) ctxNew = nullptr;
  decltype(&::EVP_MD_CTX_free) ctxFree = nullptr;
  decltype(&::EVP_DigestInit_ex2) init = nullptr;
  decltype(&::EVP_DigestUpdate) update = nullptr;
  decltype(&::EVP_DigestFinal_ex) finish = nullptr;
  decltype(&::ERR_get_error) errGet = nullptr;
  decltype(&::ERR_error_string_n) errString = nullptr;
  decltype(&::ERR_clear_error) errClear = nullptr;
  // Fetched once: looking the algorithm up for each digest would take the
  // provider tables' lock that the upload workers share.
  EVP_MD* md = nullptr;
  Error error;  // why there is no library or algorithm; none otherwise
};

template <class F>
void Bind(void* lib, const char* name, F& into, Error& error) {
  into = reinterpret_cast<F>(dlsym(lib, name));
  if (!into && !error) error = Error::Of(std::string("SHA-256: ") + kLibrary + " lacks " + name);
}

const Crypto& Library() {
  static const Crypto crypto = [] {
    Crypto c;
    // Never closed: the algorithm and the threads' contexts live until the
    // process ends.
    void* lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* e = dlerror();
      c.error = Error::Of(std::string("SHA-256: ") + (e ? e : "cannot load libcrypto"));
      return c;
    }
    Bind(lib, "EVP_MD_fetch", c.mdFetch, c.error);
    Bind(lib, "EVP_MD_CTX_new", c.ctxNew, c.error);
    Bind(lib, "EVP_MD_CTX_free", c.ctxFree, c.error);
    Bind(lib, "EVP_DigestInit_ex2", c.init, c.error);
    Bind(lib, "EVP_DigestUpdate", c.update, c.error);
    Bind(lib, "EVP_DigestFinal_ex", c.finish, c.error);
    Bind(lib, "ERR_get_error", c.errGet, c.error);
    Bind(lib, "ERR_error_string_n", c.errString, c.error);
    Bind(lib, "ERR_clear_error", c.errClear, c.error);
    if (!c.error) {
      c.md = c.mdFetch(nullptr, "SHA256", nullptr);
      if (!c.md) c.error = Error::Of("SHA-256: libcrypto has no SHA256 algorithm");
    }
    return c;
  }();
  return crypto;
}

// One context per thread, reset for each digest instead of allocated: the
// workers hash every document they upload.
struct Context {
  const Crypto& crypto;
  EVP_MD_CTX* ctx;
  explicit Context(const Crypto& c) : crypto(c), ctx(c.ctxNew()) {}
  ~Context() { crypto.ctxFree(ctx); }
};

Error DigestError(const Crypto& c) {
  std::string text = "SHA-256: the digest failed";
  if (const unsigned long code = c.errGet(); code != 0) {
    char reason[256];
    c.errString(code, reason, sizeof reason);
    text += std::string(" (") + reason + ")";
  }
  c.errClear();
  return Error::Of(std::move(text));
}

}  // namespace

Result<std::array<std::uint8_t, 32>> Sha256(std::string_view bytes) {
  Result<std::array<std::uint8_t, 32>> out;
  const Crypto& c = Library();
  if (c.error) {
    out.err = c.error;
    return out;
  }
  thread_local Context context(c);
  EVP_MD_CTX* ctx = context.ctx;
  unsigned int length = 0;
  if (!ctx || c.init(ctx, c.md, nullptr) != 1 || c.update(ctx, bytes.data(), bytes.size()) != 1 ||
      c.finish(ctx, out.value.data(), &length) != 1 || length != out.value.size()) {
    out.value = {};
    out.err = DigestError(c);
  }
  return out;
}

}  // namespace novu::platform

#endif  // !_WIN32
