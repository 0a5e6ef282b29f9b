#include "api/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "api/curl_lazy.h"
#include "common/text.h"
#include "config.h"
#include "platform/platform.h"

namespace novu::api {

namespace {

// Certificates a test trusts instead of the system's (testing::SetTrustedCertificates).
std::atomic<bool> g_ownTrust{false};
std::mutex g_trustMu;
std::string g_trustedPem;

// Easy handles kept between requests. Each keeps its own live connections, so
// a request that picks up an idle handle reuses that handle's keep-alive
// connection whatever thread it runs on. Concurrent requests take distinct
// handles, hence distinct connections, and the pool never grows past the
// largest number of requests that were in flight at once.
class HandlePool {
 public:
  HandlePool() { curl_global_init(CURL_GLOBAL_DEFAULT); }

  CURL* Acquire() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!idle_.empty()) {
        CURL* h = idle_.back();
        idle_.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }

  void Release(CURL* h) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (idle_.size() < kMaxIdle) {
        idle_.push_back(h);
        return;
      }
    }
    curl_easy_cleanup(h);
  }

 private:
  static constexpr std::size_t kMaxIdle = 32;
  std::mutex mu_;
  std::vector<CURL*> idle_;
};

HandlePool& Pool() {
  // Never destroyed: requests may still be running on detached threads
  // while the process exits.
  static HandlePool* pool = new HandlePool;
  return *pool;
}

class PooledHandle {
 public:
  PooledHandle() : h_(Pool().Acquire()) {}
  ~PooledHandle() {
    if (h_) Pool().Release(h_);
  }
  PooledHandle(const PooledHandle&) = delete;
  PooledHandle& operator=(const PooledHandle&) = delete;
  CURL* get() const { return h_; }

 private:
  CURL* h_;
};

// ---- Reading the reply within its bounds -----------------------------------

// What libcurl's callbacks learn of one transfer (one hop of a redirect chain),
// and the bounds that stop it.
struct Exchange {
  std::string body;
  std::size_t limit = 0;
  bool tooBig = false;
  bool outOfMemory = false;
  bool headDone = false;  // the head of a final (non-1xx) reply has arrived
  long status = 0;
  bool stalled = false;
  std::chrono::milliseconds stall{0};
  std::chrono::steady_clock::time_point lastMove;
  curl_off_t lastDl = -1, lastUl = -1;
  char detail[CURL_ERROR_SIZE] = {};  // libcurl's own account of a failure
};

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const size_t len = size * n;
  std::string_view line(data, len);
  if (line.rfind("HTTP/", 0) == 0) {
    x->headDone = false;
    const auto sp = line.find(' ');
    x->status =
        sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
  } else if (line == "\r\n" || line == "\n") {
    if (x->status >= 200) x->headDone = true;
  }
  return len;
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const size_t len = size * n;
  if (x->body.size() + len > x->limit) {
    x->tooBig = true;
    return 0;
  }
  try {
    x->body.append(data, len);
  } catch (const std::bad_alloc&) {
    x->outOfMemory = true;
    return 0;
  }
  return len;
}

int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* x = static_cast<Exchange*>(user);
  const auto now = std::chrono::steady_clock::now();
  if (dlnow != x->lastDl || ulnow != x->lastUl) {
    x->lastDl = dlnow;
    x->lastUl = ulnow;
    x->lastMove = now;
    return 0;
  }
  if (now - x->lastMove >= x->stall) {
    x->stalled = true;
    return 1;
  }
  return 0;
}

// Arms the request's bounds and hands the callbacks their state.
void WatchReply(CURL* h, const Limits& limits, Exchange& x) {
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, x.detail);
  x.limit = limits.maxReplyBytes;
  x.stall = limits.stall;
  x.lastMove = std::chrono::steady_clock::now();
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &x);
}

std::string StallText(std::chrono::milliseconds stall) {
  const auto ms = stall.count();
  if (ms % 1000 == 0) return "no data moved for " + std::to_string(ms / 1000) + " seconds";
  return "no data moved for " + std::to_string(ms) + " milliseconds";
}

// libcurl's detailed text, when it says more than the code's generic one:
// "Could not resolve host: dorvel.mx" beside "Couldn't resolve host name".
// A detail that ends by repeating the generic text is shown without it.
std::string Detail(const Exchange& x, std::string_view generic) {
  std::string detail = platform::LibraryTextToUtf8(x.detail);
  while (!detail.empty() &&
         (detail.back() == '\n' || detail.back() == '\r' || detail.back() == ' '))
    detail.pop_back();
  const std::string repeated = ": " + std::string(generic);
  if (detail.size() > repeated.size() &&
      detail.compare(detail.size() - repeated.size(), repeated.size(), repeated) == 0)
    detail.resize(detail.size() - repeated.size());
  if (detail == generic) return {};
  return detail;
}

// Why a transfer stopped: one of our own bounds, or libcurl's text with its
// details in parentheses.
std::string FailureCause(const Exchange& x, CURLcode rc) {
  if (x.stalled) return StallText(x.stall);
  if (x.tooBig) return "reply body larger than " + std::to_string(x.limit) + " bytes";
  if (x.outOfMemory) return "out of memory reading the reply body";
  std::string cause = curl_easy_strerror(rc);
  if (const std::string detail = Detail(x, cause); !detail.empty()) cause += " (" + detail + ")";
  return cause;
}

// ---- Building and checking the address and the headers ---------------------

std::string StepFailure(std::string_view step, std::string_view cause) {
  std::string t(step);
  t += ':';
  t += cause;
  return t;
}

std::string SendFailure(std::string_view method, std::string_view url, std::string_view cause) {
  std::string t(kStepSend);
  t += ':';
  t += method;
  t += " \"";
  t += url;
  t += "\": ";
  t += cause;
  return text::ValidUtf8(t);  // a redirect target comes from the service
}

HttpReply Failed(std::string text) { return {{}, Error::Of(std::move(text))}; }

// The build step: libcurl must be at hand, the address must parse as an http
// or https URL and the method must be one token.
Error CheckAddress(std::string_view method, std::string_view address) {
  if (const Error& missing = CurlLoadError()) {
    return Error::Of(StepFailure(kStepBuild, missing.Text()));
  }

  CURLU* u = curl_url();
  if (!u) return Error::Of(StepFailure(kStepBuild, curl_url_strerror(CURLUE_OUT_OF_MEMORY)));
  // The scheme is judged below, not by which protocols this libcurl was
  // built with: the Windows build has HTTP alone and would name no scheme.
  CURLUcode rc =
      curl_url_set(u, CURLUPART_URL, std::string(address).c_str(), CURLU_NON_SUPPORT_SCHEME);
  std::string scheme;
  if (rc == CURLUE_OK) {
    char* s = nullptr;
    rc = curl_url_get(u, CURLUPART_SCHEME, &s, 0);
    if (s) {
      scheme = s;
      curl_free(s);
    }
  }
  curl_url_cleanup(u);
  if (rc != CURLUE_OK) return Error::Of(StepFailure(kStepBuild, curl_url_strerror(rc)));
  if (scheme != "http" && scheme != "https") {
    return Error::Of(StepFailure(kStepBuild, "unsupported protocol scheme \"" + scheme + "\""));
  }
  if (method.empty() || method.find_first_of(" \t\r\n") != std::string_view::npos) {
    return Error::Of(StepFailure(kStepBuild, "invalid method \"" + std::string(method) + "\""));
  }
  return {};
}

// Control characters other than tab would let a value break the header block.
bool ValidHeaderValue(std::string_view v) {
  for (unsigned char c : v) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

// Refused before anything is written to the connection, as the send step.
Error CheckHeaderValues(const Request& r) {
  const char* which = !ValidHeaderValue(r.token) ? "X-Token"
                      : !ValidHeaderValue(r.rfc) ? "X-Rfc"
                                                 : nullptr;
  if (!which) return {};
  return Error::Of(SendFailure(r.method, r.address,
                               std::string("invalid header field value for \"") + which + "\""));
}

// libcurl drops "Name:" with an empty or blank value; "Name;" sends the name
// with an empty value instead.
void AddHeader(curl_slist*& list, std::string_view name, std::string_view value) {
  std::string line(name);
  if (value.find_first_not_of(" \t") == std::string_view::npos) {
    line += ';';
  } else {
    line += ": ";
    line += value;
  }
  list = curl_slist_append(list, line.c_str());
}

struct HeaderList {
  curl_slist* list = nullptr;
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(list); }
};

// The headers of one hop, in the order they go on the wire.
void BuildHeaders(HeaderList& headers, const Request& r, bool withBody) {
  AddHeader(headers.list, "User-Agent", config::kUserAgent);
  if (withBody) AddHeader(headers.list, "Content-Length", std::to_string(r.payload.size()));
  AddHeader(headers.list, "Accept", "application/json");
  AddHeader(headers.list, "Cache-Control", "no-cache");
  // The request's own headers go along on every hop, also on the GET that a
  // 301, 302 or 303 turns the POST into; only the body and its length stay behind.
  AddHeader(headers.list, "Content-Type", "application/json");
  AddHeader(headers.list, "X-Rfc", r.rfc);
  AddHeader(headers.list, "X-Token", r.token);
  AddHeader(headers.list, "Accept-Encoding", "gzip");
  // Large bodies would otherwise wait for a 100-continue the service never sends.
  headers.list = curl_slist_append(headers.list, "Expect:");
}

std::string EnvAny(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return {};
}

// The proxy variables, read once per request so that every hop of it agrees.
// Any one of them set puts the environment in charge, so that a script keeps
// control whatever the system's settings say (NO_PROXY alone: no proxy);
// with none set, each hop goes where the system's settings send it.
struct Proxies {
  std::string http = EnvAny("HTTP_PROXY", "http_proxy");
  std::string https = EnvAny("HTTPS_PROXY", "https_proxy");
  std::string none = EnvAny("NO_PROXY", "no_proxy");
  bool FromEnvironment() const { return !http.empty() || !https.empty() || !none.empty(); }
};

// Points `h` at the proxy for `url`, if any.
void SetProxy(CURL* h, const std::string& url, bool https, const Proxies& proxies) {
  const bool environment = proxies.FromEnvironment();
  const std::string proxy = !environment ? platform::SystemProxyFor(url)
                            : https      ? proxies.https
                                         : proxies.http;
  // Empty strings stop libcurl from consulting any variable itself.
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, environment ? proxies.none.c_str() : "");
  // An office proxy that asks for the Windows login gets it through the
  // system; the empty name and password make libcurl offer that login. A
  // proxy address with its own name and password keeps libcurl's default.
  if (platform::kProxyLoginFromSystem && !proxy.empty() && proxy.find('@') == std::string::npos) {
    curl_easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_NEGOTIATE | CURLAUTH_NTLM);
    curl_easy_setopt(h, CURLOPT_PROXYUSERPWD, ":");
  }
}

// ---- One transfer -----------------------------------------------------------

// Where one hop of a redirect chain goes, and how.
struct Hop {
  std::string method;
  std::string url;
  bool withBody = false;
};

// What one transfer brought back.
struct HopReply {
  long code = 0;
  std::string body;
};

Result<HopReply> Transfer(CURL* h, const Request& r, const Hop& hop, const Proxies& proxies) {
  curl_easy_reset(h);
  Exchange x;
  HeaderList headers;
  BuildHeaders(headers, r, hop.withBody);

  const bool https = hop.url.rfind("https:", 0) == 0 || hop.url.rfind("HTTPS:", 0) == 0;
  curl_easy_setopt(h, CURLOPT_URL, hop.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
  SetProxy(h, hop.url, https, proxies);
  if (g_ownTrust.load()) {
    std::lock_guard<std::mutex> lock(g_trustMu);
    curl_blob pem{g_trustedPem.data(), g_trustedPem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &pem);
  }
#ifdef _WIN32
  // Behind a TLS-inspecting proxy or antivirus the revocation servers are
  // often out of reach, and Schannel would refuse every connection; the
  // certificate chain and the host name are still verified, and a
  // certificate known to be revoked is still refused.
  curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
#endif
  // A proxy's answer to CONNECT is not the service's reply head.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  WatchReply(h, r.limits, x);
  if (hop.withBody) {
    if (hop.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // Sent straight from the caller's buffer: an upload body is never copied.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, r.payload.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.payload.size()));
  } else if (hop.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (hop.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode rc = curl_easy_perform(h);
  const std::string cause = rc == CURLE_OK ? std::string() : FailureCause(x, rc);
  // The buffer goes with this call; the handle outlives it in the pool.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  if (rc != CURLE_OK) {
    return {{},
            Error::Of(x.headDone ? StepFailure(kStepRead, cause)
                                 : SendFailure(hop.method, hop.url, cause))};
  }
  Result<HopReply> out;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.value.code);
  out.value.body = std::move(x.body);
  return out;
}

// ---- The redirect loop ------------------------------------------------------

bool IsRedirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Scheme, host and port, as a browser compares them: the login's body and
// the token go to the service's own origin and nowhere else.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> OriginOf(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<Origin> out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    Origin o;
    bool ok = true;
    const auto part = [&](CURLUPart which, std::string& into, unsigned flags) {
      char* s = nullptr;
      if (curl_url_get(u, which, &s, flags) != CURLUE_OK || !s) {
        ok = false;
        return;
      }
      into = s;
      curl_free(s);
    };
    part(CURLUPART_SCHEME, o.scheme, 0);
    part(CURLUPART_HOST, o.host, 0);
    // "https://h" and "https://h:443" are one origin.
    part(CURLUPART_PORT, o.port, CURLU_DEFAULT_PORT);
    std::transform(o.scheme.begin(), o.scheme.end(), o.scheme.begin(), text::LowerAscii);
    std::transform(o.host.begin(), o.host.end(), o.host.begin(), text::LowerAscii);
    if (ok) out = std::move(o);
  }
  curl_url_cleanup(u);
  return out;
}

// Why a redirect from `from` to `target` is not followed; empty when it may be.
std::string RedirectRefusal(const std::string& from, const std::string& target) {
  const std::optional<Origin> a = OriginOf(from), b = OriginOf(target);
  if (a && b && *a == *b) return {};
  const bool downgrade = a && b && a->scheme == "https" && b->scheme != "https";
  return "redirect to \"" + target + "\" not followed: " +
         (downgrade ? "it leaves https for an unencrypted connection"
                    : "it leads to another server, which must not get the login or the token");
}

// The status rule, applied to the last hop's reply.
HttpReply Judge(HopReply reply) {
  if (reply.code >= 400) {
    return Failed("Error en Dorvel APIv4:" + text::ValidUtf8(reply.body) + " ");
  }
  return {std::move(reply.body), {}};
}

HttpReply FollowRedirects(CURL* h, const Request& r, const Proxies& proxies) {
  Hop hop{std::string(r.method), std::string(r.address), r.method != "GET" && r.method != "HEAD"};
  for (int followed = 0;; ++followed) {
    Result<HopReply> reply = Transfer(h, r, hop, proxies);
    if (reply.err) return {{}, reply.err};
    const long code = reply.value.code;
    if (!IsRedirect(code)) return Judge(std::move(reply.value));

    // Valid until the handle's next transfer.
    char* target = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target);
    const bool changesToGet = code == 301 || code == 302 || code == 303;
    if (!target) {
      if (changesToGet) {
        return Failed(SendFailure(hop.method, hop.url,
                                  std::to_string(code) + " response missing Location header"));
      }
      // A 307 or 308 without a target is just a reply.
      return Judge(std::move(reply.value));
    }
    if (followed == kMaxRedirects) {
      return Failed(
          SendFailure(hop.method, hop.url,
                      "stopped after " + std::to_string(kMaxRedirects + 1) + " redirects"));
    }
    if (std::string refusal = RedirectRefusal(hop.url, target); !refusal.empty()) {
      return Failed(SendFailure(hop.method, hop.url, refusal));
    }
    hop.url = target;
    if (changesToGet && hop.method != "GET" && hop.method != "HEAD") {
      hop.method = "GET";
      hop.withBody = false;
    }
  }
}

}  // namespace

HttpReply SendRequest(const Request& request) {
  if (Error e = CheckAddress(request.method, request.address)) return {{}, e};
  if (Error e = CheckHeaderValues(request)) return {{}, e};
  const Proxies proxies;
  PooledHandle handle;
  if (!handle.get()) {
    return Failed(
        SendFailure(request.method, request.address, curl_easy_strerror(CURLE_FAILED_INIT)));
  }
  return FollowRedirects(handle.get(), request, proxies);
}

namespace testing {

void SetTrustedCertificates(std::string pem) {
  std::lock_guard<std::mutex> lock(g_trustMu);
  g_trustedPem = std::move(pem);
  g_ownTrust = !g_trustedPem.empty();
}

}  // namespace testing

}  // namespace novu::api
