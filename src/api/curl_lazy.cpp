// libcurl, loaded when the first request is made.
//
// libcurl drags in some thirty shared libraries (TLS, Kerberos, LDAP, SSH,
// IDN...), all bound eagerly; loading them at process start costs the window
// more than everything else it does before it shows. The client uses libcurl's
// ordinary API; this file defines the few entry points it calls and forwards
// each to the library opened on first use. Nothing here is used on platforms
// where the build links libcurl directly.
#include "api/curl_lazy.h"

// The entry points below are defined here, so the header's type-checking
// macros must not rewrite them: this define has to precede the first
// inclusion of <curl/curl.h>, which curl_lazy.h above never makes.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <string>

namespace {

struct CurlApi {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  void (*easy_reset)(CURL*);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  const char* (*easy_strerror)(CURLcode);
  void (*free)(void*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLU* (*url)();
  void (*url_cleanup)(CURLU*);
  decltype(&::curl_url_get) url_get;
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
  const char* (*url_strerror)(CURLUcode);
};

struct Loaded {
  CurlApi api{};
  novu::Error error;  // none when every entry point was found
};

// The first entry point that is missing names the failure.
template <class F>
void Bind(void* lib, const char* name, F& into, novu::Error& error) {
  into = reinterpret_cast<F>(dlsym(lib, name));
  if (!into && !error) error = novu::Error::Of(std::string("libcurl lacks ") + name);
}

const Loaded& Curl() {
  static Loaded loaded;
  static std::once_flag once;
  std::call_once(once, [] {
    // Never closed: connections and handles live until the process ends.
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* e = dlerror();
      loaded.error = novu::Error::Of(e ? e : "cannot load libcurl.so.4");
      return;
    }
    CurlApi& a = loaded.api;
    novu::Error& err = loaded.error;
    Bind(lib, "curl_global_init", a.global_init, err);
    Bind(lib, "curl_easy_init", a.easy_init, err);
    Bind(lib, "curl_easy_cleanup", a.easy_cleanup, err);
    Bind(lib, "curl_easy_reset", a.easy_reset, err);
    Bind(lib, "curl_easy_perform", a.easy_perform, err);
    Bind(lib, "curl_easy_setopt", a.easy_setopt, err);
    Bind(lib, "curl_easy_getinfo", a.easy_getinfo, err);
    Bind(lib, "curl_easy_strerror", a.easy_strerror, err);
    Bind(lib, "curl_free", a.free, err);
    Bind(lib, "curl_slist_append", a.slist_append, err);
    Bind(lib, "curl_slist_free_all", a.slist_free_all, err);
    Bind(lib, "curl_url", a.url, err);
    Bind(lib, "curl_url_cleanup", a.url_cleanup, err);
    Bind(lib, "curl_url_get", a.url_get, err);
    Bind(lib, "curl_url_set", a.url_set, err);
    Bind(lib, "curl_url_strerror", a.url_strerror, err);
  });
  return loaded;
}

const CurlApi* Api() {
  const Loaded& l = Curl();
  return l.error ? nullptr : &l.api;
}

}  // namespace

namespace novu::api {

const novu::Error& CurlLoadError() { return Curl().error; }

}  // namespace novu::api

// The entry points. Callers check CurlLoadError() before their first call;
// should one still get here without a library, each answers as libcurl does
// when it cannot allocate.
extern "C" {

CURLcode curl_global_init(long flags) {
  const CurlApi* a = Api();
  return a ? a->global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  const CurlApi* a = Api();
  return a ? a->easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* h) {
  if (const CurlApi* a = Api(); a && h) a->easy_cleanup(h);
}

void curl_easy_reset(CURL* h) {
  if (const CurlApi* a = Api(); a && h) a->easy_reset(h);
}

CURLcode curl_easy_perform(CURL* h) {
  const CurlApi* a = Api();
  return a ? a->easy_perform(h) : CURLE_FAILED_INIT;
}

// curl.h fixes these two signatures, with an enum before the "...". clang
// warns that an enum undergoes promotion at va_start; CURLoption and CURLINFO
// are int-sized, so nothing is promoted, and libcurl reads them the same way.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// The option number says the type of the one argument that follows, as
// libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* h, CURLoption option, ...) {
  const CurlApi* a = Api();
  if (!a) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = a->easy_setopt(h, option, va_arg(ap, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    rc = a->easy_setopt(h, option, va_arg(ap, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    // Function pointers travel as their own type; any one will do for the
    // call, libcurl casts it back by option.
    rc = a->easy_setopt(h, option, va_arg(ap, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = a->easy_setopt(h, option, va_arg(ap, curl_off_t));
  } else {
    rc = a->easy_setopt(h, option, va_arg(ap, void*));
  }
  va_end(ap);
  return rc;
}

// Every kind of information is returned through a pointer.
CURLcode curl_easy_getinfo(CURL* h, CURLINFO info, ...) {
  const CurlApi* a = Api();
  if (!a) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  void* out = va_arg(ap, void*);
  va_end(ap);
  return a->easy_getinfo(h, info, out);
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

const char* curl_easy_strerror(CURLcode code) {
  const CurlApi* a = Api();
  return a ? a->easy_strerror(code) : "libcurl could not be loaded";
}

void curl_free(void* p) {
  if (const CurlApi* a = Api(); a && p) a->free(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* s) {
  const CurlApi* a = Api();
  return a ? a->slist_append(list, s) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (const CurlApi* a = Api(); a && list) a->slist_free_all(list);
}

CURLU* curl_url() {
  const CurlApi* a = Api();
  return a ? a->url() : nullptr;
}

void curl_url_cleanup(CURLU* u) {
  if (const CurlApi* a = Api(); a && u) a->url_cleanup(u);
}

CURLUcode curl_url_get(CURLU* u, CURLUPart part, char** out, unsigned int flags) {
  const CurlApi* a = Api();
  return a ? a->url_get(u, part, out, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* u, CURLUPart part, const char* content, unsigned int flags) {
  const CurlApi* a = Api();
  return a ? a->url_set(u, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

const char* curl_url_strerror(CURLUcode code) {
  const CurlApi* a = Api();
  return a ? a->url_strerror(code) : "libcurl could not be loaded";
}

}  // extern "C"
