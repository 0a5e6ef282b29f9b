#include "api/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "api/curl_lazy.h"
#include "common/text.h"
#include "config.h"
#include "platform/process.h"
#include "platform/proxy.h"
#include "platform/server_certificate.h"
#include "platform/system_text.h"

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

using Clock = std::chrono::steady_clock;

// Which of the exchange's own bounds stopped a transfer.
enum class Stop { kNone, kStall, kSlow, kWhole, kCancel, kTooBig, kOutOfMemory };

// What libcurl's callbacks learn of one transfer (one hop of a redirect chain),
// and the bounds that stop it.
struct Exchange {
  std::string body;
  const Limits* limits = nullptr;
  Stop stop = Stop::kNone;
  bool headDone = false;  // the head of a final (non-1xx) reply has arrived
  long status = 0;
  std::string contentType;  // of the final reply
  std::string retryAfter;   // of the final reply
  // The request body, handed to libcurl piece by piece by OnRead.
  std::string_view upload;
  std::size_t handedOut = 0;
  bool rewindRefused = false;  // OnSeek kept libcurl from sending the body again
  // Bytes of the reply's heads and body received so far.
  curl_off_t received = 0;
  Clock::time_point deadline = Clock::time_point::max();
  Clock::time_point lastMove;
  curl_off_t lastDl = -1, lastUl = -1;
  // The window of the low-speed floor: when it began and what had moved then.
  Clock::time_point windowStart;
  curl_off_t windowBase = 0;
  char detail[CURL_ERROR_SIZE] = {};  // libcurl's own account of a failure
#ifdef _WIN32
  CURL* handle = nullptr;
  std::string host;                // the name the certificate must be made out to
  std::string refusedCertificate;  // why our own check refused it
#endif
};

// The value of header `name` in `line` ("Name: value\r\n"), if it is that header.
bool HeaderValue(std::string_view line, std::string_view name, std::string& value) {
  if (line.size() <= name.size() || line[name.size()] != ':' ||
      !text::EqualsIgnoreAsciiCase(line.substr(0, name.size()), name))
    return false;
  std::string_view v = line.substr(name.size() + 1);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' '))
    v.remove_suffix(1);
  value = std::string(v);
  return true;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const size_t len = size * n;
  x->received += static_cast<curl_off_t>(len);
  std::string_view line(data, len);
  if (line.rfind("HTTP/", 0) == 0) {
    x->headDone = false;
    x->contentType.clear();
    x->retryAfter.clear();
    const auto sp = line.find(' ');
    x->status =
        sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
  } else if (line == "\r\n" || line == "\n") {
    if (x->status >= 200) x->headDone = true;
  } else if (!HeaderValue(line, "Content-Type", x->contentType)) {
    HeaderValue(line, "Retry-After", x->retryAfter);
  }
  return len;
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const size_t len = size * n;
  x->received += static_cast<curl_off_t>(len);
  if (x->body.size() + len > x->limits->maxReplyBytes) {
    x->stop = Stop::kTooBig;
    return 0;
  }
  try {
    x->body.append(data, len);
  } catch (const std::bad_alloc&) {
    x->stop = Stop::kOutOfMemory;
    return 0;
  }
  return len;
}

// The body goes out from the caller's buffer, copied only into libcurl's own.
size_t OnRead(char* buffer, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const size_t len = std::min(size * n, x->upload.size() - x->handedOut);
  std::memcpy(buffer, x->upload.data() + x->handedOut, len);
  x->handedOut += len;
  return len;
}

// libcurl rewinds the body to send it again by itself on a fresh connection
// when a reused one died before any reply came: after the body went out, the
// service may have stored it already, and a second copy would be a second
// upload. Such a rewind is refused; what could not have been stored is
// retried by SendRequest, on its own terms. A rewind after a reply (a proxy
// that asks for the Windows login answers 407 first) sends the body to where
// it was refused, and goes ahead.
int OnSeek(void* user, curl_off_t offset, int origin) {
  auto* x = static_cast<Exchange*>(user);
  if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
  if (x->handedOut != 0 && x->received == 0) {
    x->rewindRefused = true;
    return CURL_SEEKFUNC_FAIL;
  }
  x->handedOut = 0;
  return CURL_SEEKFUNC_OK;
}

int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* x = static_cast<Exchange*>(user);
  const Limits& limits = *x->limits;
  const auto now = Clock::now();
  const auto stop = [x](Stop why) {
    x->stop = why;
    return 1;
  };
  if (limits.cancel && limits.cancel->load(std::memory_order_relaxed)) return stop(Stop::kCancel);
  if (now >= x->deadline) return stop(Stop::kWhole);
  if (dlnow != x->lastDl || ulnow != x->lastUl) {
    x->lastDl = dlnow;
    x->lastUl = ulnow;
    x->lastMove = now;
  } else if (now - x->lastMove >= limits.stall) {
    return stop(Stop::kStall);
  }
  // The floor is judged while bytes are due to move: not before the first
  // one, and not while the service works on a request it has whole and has
  // not begun to answer (the stall bound covers that wait).
  const curl_off_t moved = ulnow + x->received;
  const bool waiting =
      moved == 0 || (ulnow >= static_cast<curl_off_t>(x->upload.size()) && x->received == 0);
  if (waiting) {
    x->windowStart = now;
    x->windowBase = moved;
  } else if (now - x->windowStart >= limits.slowWindow) {
    const double seconds = std::chrono::duration<double>(now - x->windowStart).count();
    if (static_cast<double>(moved - x->windowBase) <
        seconds * static_cast<double>(limits.slowFloorBytesPerSecond))
      return stop(Stop::kSlow);
    x->windowStart = now;
    x->windowBase = moved;
  }
  return 0;
}

// Arms the request's bounds and hands the callbacks their state.
void WatchReply(CURL* h, const Limits& limits, Exchange& x) {
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, x.detail);
  x.limits = &limits;
  x.lastMove = Clock::now();
  x.windowStart = x.lastMove;
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &x);
}

// A bound as the user reads it: "60 segundos", or milliseconds when it is
// not a whole number of seconds (the tests' short bounds).
std::string Duration(std::chrono::milliseconds d) {
  const auto ms = d.count();
  if (ms % 1000 != 0) return std::to_string(ms) + (ms == 1 ? " milisegundo" : " milisegundos");
  return std::to_string(ms / 1000) + (ms == 1000 ? " segundo" : " segundos");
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

// What kind of failure libcurl's code is.
ErrorCode CodeOf(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return ErrorCode::kConnect;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return ErrorCode::kProxy;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CLIENTCERT:
      return ErrorCode::kTls;
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorCode::kTimeout;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_FAIL_REWIND:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return ErrorCode::kReset;
    case CURLE_BAD_CONTENT_ENCODING:
      return ErrorCode::kBadReply;
    default:
      return ErrorCode::kOther;
  }
}

struct Cause {
  std::string text;
  ErrorCode code = ErrorCode::kOther;
};

// Why a transfer stopped: one of our own bounds, named as the user reads it,
// or libcurl's text with its details in parentheses.
Cause FailureCause(const Exchange& x, CURLcode rc) {
  const Limits& l = *x.limits;
  switch (x.stop) {
    case Stop::kStall:
      return {"ningún dato se movió en " + Duration(l.stall) + " (límite de espera sin datos)",
              ErrorCode::kTimeout};
    case Stop::kSlow:
      return {"menos de " + std::to_string(l.slowFloorBytesPerSecond) +
                  " bytes por segundo durante " + Duration(l.slowWindow) +
                  " (límite de velocidad mínima)",
              ErrorCode::kTimeout};
    case Stop::kWhole:
      return {"no terminó en " + Duration(l.whole) + " (límite de tiempo total)",
              ErrorCode::kTimeout};
    case Stop::kCancel:
      return {"cancelado por el usuario", ErrorCode::kCanceled};
    case Stop::kTooBig:
      return {"la respuesta pasa de " + std::to_string(l.maxReplyBytes) +
                  " bytes (límite de tamaño de respuesta)",
              ErrorCode::kBadReply};
    case Stop::kOutOfMemory:
      return {"out of memory reading the reply body", ErrorCode::kOther};
    case Stop::kNone:
      break;
  }
#ifdef _WIN32
  if (!x.refusedCertificate.empty()) {
    return {std::string(curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION)) +
                " (the server's certificate was refused: " + x.refusedCertificate + ")",
            ErrorCode::kTls};
  }
#endif
  if (x.rewindRefused) {
    return {
        "la conexión se cortó después de enviar la solicitud completa, que no se repite para "
        "no duplicarla",
        ErrorCode::kReset};
  }
  // The only bound libcurl keeps itself.
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    return {"no se pudo conectar en " + Duration(l.connect) + " (límite de conexión)",
            ErrorCode::kTimeout};
  }
  std::string cause = curl_easy_strerror(rc);
  if (const std::string detail = Detail(x, cause); !detail.empty()) cause += " (" + detail + ")";
  return {cause, CodeOf(rc)};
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

HttpReply Failed(std::string text, ErrorCode code = ErrorCode::kOther) {
  return {{}, Error::Of(std::move(text), code)};
}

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
    std::string v = platform::EnvironmentValue(name);
    if (!v.empty()) return v;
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

// Points `h` at the proxy for `url`, if any, and returns it ("" for none).
std::string SetProxy(CURL* h, const std::string& url, bool https, const Proxies& proxies) {
  const bool environment = proxies.FromEnvironment();
  const platform::SystemProxy proxy = !environment ? platform::SystemProxyFor(url)
                                      : https      ? platform::SystemProxy{proxies.https, true}
                                                   : platform::SystemProxy{proxies.http, true};
  // Empty strings stop libcurl from consulting any variable itself.
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.address.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, environment ? proxies.none.c_str() : "");
  // An office proxy that asks for the Windows login gets it through the
  // system; the empty name and password make libcurl offer that login. A
  // proxy address with its own name and password keeps libcurl's default.
  // NTLM only to a proxy the user named: one that automatic detection or a
  // PAC script names could be anyone's, and an NTLM answer can be relayed.
  if (platform::kProxyLoginFromSystem && !proxy.address.empty() &&
      proxy.address.find('@') == std::string::npos) {
    curl_easy_setopt(h, CURLOPT_PROXYAUTH,
                     proxy.byHand ? CURLAUTH_NEGOTIATE | CURLAUTH_NTLM : CURLAUTH_NEGOTIATE);
    curl_easy_setopt(h, CURLOPT_PROXYUSERPWD, ":");
  }
  return proxy.address;
}

// The proxy's address as a failure names it: without a name and password
// that the address may carry.
std::string ProxyName(std::string_view proxy) {
  const std::size_t scheme = proxy.find("://");
  const std::size_t hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t at = proxy.find('@', hostStart);
  const std::size_t slash = proxy.find('/', hostStart);
  if (at == std::string_view::npos || (slash != std::string_view::npos && at > slash))
    return text::ValidUtf8(proxy);
  return text::ValidUtf8(std::string(proxy.substr(0, hostStart)) +
                         std::string(proxy.substr(at + 1)));
}

// A failure through a proxy says so: one to reach it, or a tunnel it would
// not open, is the proxy's; any other names it beside the cause.
Cause ThroughProxy(Cause cause, const std::string& proxy, long connectCode) {
  if (proxy.empty()) return cause;
  const std::string name = ProxyName(proxy);
  if (connectCode >= 300) {
    cause.text = "el proxy " + name + " no abrió la conexión (HTTP " + std::to_string(connectCode) +
                 "): " + cause.text;
    cause.code = ErrorCode::kProxy;
  } else if (cause.code == ErrorCode::kConnect || cause.code == ErrorCode::kProxy) {
    cause.text = "no se pudo llegar al proxy " + name + ": " + cause.text;
    cause.code = ErrorCode::kProxy;
  } else if (cause.code != ErrorCode::kCanceled) {
    cause.text += " (a través del proxy " + name + ")";
  }
  return cause;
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

#ifdef _WIN32
// Runs once the connection stands and TLS is set up, before anything of the
// request is written: on every request, so on every new connection too.
// Under Wine Schannel checks no certificate at all; on Windows this is a
// second check beside Schannel's.
int CheckServerCertificate(void* user, char*, char*, int, int) {
  auto* x = static_cast<Exchange*>(user);
  curl_tlssessioninfo* tls = nullptr;
  if (curl_easy_getinfo(x->handle, CURLINFO_TLS_SSL_PTR, &tls) != CURLE_OK || !tls ||
      tls->backend != CURLSSLBACKEND_SCHANNEL || !tls->internals) {
    x->refusedCertificate = "no TLS session to check";
  } else {
    x->refusedCertificate = platform::RefusedServerCertificate(tls->internals, x->host);
  }
  return x->refusedCertificate.empty() ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}
#endif

// ---- One transfer -----------------------------------------------------------

// Where one hop of a redirect chain goes, and how.
struct Hop {
  std::string method;
  std::string url;
  bool withBody = false;
};

// What one transfer brought back. After a failure, only `wholeBodySent`.
struct HopReply {
  long code = 0;
  std::string body;
  std::string contentType;
  std::string retryAfter;
  // Every byte of the request's body went out: the service may have it.
  bool wholeBodySent = false;
  // No connection was made, to the service or to its proxy: nothing was sent.
  bool notConnected = false;
};

Result<HopReply> Transfer(CURL* h, const Request& r, const Hop& hop, const Proxies& proxies,
                          Clock::time_point deadline) {
  curl_easy_reset(h);
  Exchange x;
  x.deadline = deadline;
  HeaderList headers;
  BuildHeaders(headers, r, hop.withBody);

  const bool https = hop.url.rfind("https:", 0) == 0 || hop.url.rfind("HTTPS:", 0) == 0;
  curl_easy_setopt(h, CURLOPT_URL, hop.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
  const std::string proxy = SetProxy(h, hop.url, https, proxies);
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
  if (https) {
    x.handle = h;
    const std::optional<Origin> origin = OriginOf(hop.url);
    x.host = origin ? origin->host : std::string();
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, CheckServerCertificate);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &x);
  }
#endif
  // A proxy's answer to CONNECT is not the service's reply head.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  WatchReply(h, r.limits, x);
  if (hop.withBody) {
    if (hop.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // Read from the caller's buffer, never copied whole; see OnSeek for why
    // not CURLOPT_POSTFIELDS.
    x.upload = r.payload;
    curl_easy_setopt(h, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(h, CURLOPT_READDATA, &x);
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, OnSeek);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, &x);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.payload.size()));
  } else if (hop.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (hop.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode rc = curl_easy_perform(h);
  Result<HopReply> out;
  curl_off_t uploaded = 0;
  curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &uploaded);
  // A refused rewind means the body had gone out whole on a connection that
  // then died; libcurl counts only what the fresh one carried.
  out.value.wholeBodySent = x.rewindRefused || uploaded >= static_cast<curl_off_t>(x.upload.size());
  if (rc != CURLE_OK) {
    long connectCode = 0;
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    const Cause cause = ThroughProxy(FailureCause(x, rc), proxy, connectCode);
    // A name that cannot be found is not found a few seconds later either.
    out.value.notConnected = x.stop == Stop::kNone && rc == CURLE_COULDNT_CONNECT;
    // The buffer goes with this call; the handle outlives it in the pool.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    out.err = Error::Of(x.headDone ? StepFailure(kStepRead, cause.text)
                                   : SendFailure(hop.method, hop.url, cause.text),
                        cause.code);
    return out;
  }
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.value.code);
  out.value.body = std::move(x.body);
  out.value.contentType = std::move(x.contentType);
  out.value.retryAfter = std::move(x.retryAfter);
  return out;
}

// ---- The redirect loop ------------------------------------------------------

bool IsRedirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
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

// The status rule, applied to the last hop's reply. A refused token or login
// is told apart from other statuses, since the caller may log in again.
HttpReply Judge(const Request& r, HopReply reply) {
  if (r.head) *r.head = {reply.code, reply.contentType};
  if (reply.code >= 400) {
    return Failed("Error en Dorvel APIv4:" +
                      QuotedBody(reply.body, {reply.code, reply.contentType}, r.secrets) + " ",
                  reply.code == 401 ? ErrorCode::kBadLogin : ErrorCode::kHttpStatus);
  }
  return {std::move(reply.body), {}};
}

// One attempt of a request: its transfers along the redirect chain, and what
// the last of them tells about trying again.
struct Attempt {
  HttpReply reply;
  bool retryable = false;  // the service cannot have stored the request
  std::string retryAfter;  // of a 503
};

Attempt Final(HttpReply reply) {
  Attempt a;
  a.reply = std::move(reply);
  return a;
}

Attempt FollowRedirects(CURL* h, const Request& r, const Proxies& proxies,
                        Clock::time_point deadline) {
  Hop hop{std::string(r.method), std::string(r.address), r.method != "GET" && r.method != "HEAD"};
  for (int followed = 0;; ++followed) {
    Result<HopReply> reply = Transfer(h, r, hop, proxies, deadline);
    if (reply.err) {
      const bool cutShort = reply.err.Code() == ErrorCode::kReset && !reply.value.wholeBodySent;
      return {{{}, reply.err}, reply.value.notConnected || cutShort, {}};
    }
    const long code = reply.value.code;
    if (code == 503) {
      std::string retryAfter = reply.value.retryAfter;
      return {Judge(r, std::move(reply.value)), true, std::move(retryAfter)};
    }
    if (!IsRedirect(code)) return Final(Judge(r, std::move(reply.value)));

    // Valid until the handle's next transfer.
    char* target = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target);
    const bool changesToGet = code == 301 || code == 302 || code == 303;
    if (!target) {
      if (changesToGet) {
        return Final(Failed(SendFailure(
            hop.method, hop.url, std::to_string(code) + " response missing Location header")));
      }
      // A 307 or 308 without a target is just a reply.
      return Final(Judge(r, std::move(reply.value)));
    }
    if (followed == kMaxRedirects) {
      return Final(
          Failed(SendFailure(hop.method, hop.url,
                             "stopped after " + std::to_string(kMaxRedirects + 1) + " redirects")));
    }
    if (std::string refusal = RedirectRefusal(hop.url, target); !refusal.empty()) {
      return Final(Failed(SendFailure(hop.method, hop.url, refusal)));
    }
    hop.url = target;
    if (changesToGet && hop.method != "GET" && hop.method != "HEAD") {
      hop.method = "GET";
      hop.withBody = false;
    }
  }
}

// ---- Attempts ----------------------------------------------------------------

constexpr int kAttempts = 3;

// Waits `wait`, or less when the user cancels meanwhile; false then. The
// cancel flag is set from a signal handler, which can wake nothing, so it is
// looked at in short steps.
bool WaitUnlessCancelled(std::chrono::milliseconds wait, const std::atomic<bool>* cancel) {
  const auto until = Clock::now() + wait;
  for (;;) {
    if (cancel && cancel->load()) return false;
    const auto now = Clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(until - now, std::chrono::milliseconds(20)));
  }
}

// The wait a 503's Retry-After asks for, in seconds, within the limits' bound;
// `fallback` when it gives none this client reads (an HTTP date, say).
std::chrono::milliseconds RetryAfter(const std::string& value, std::chrono::milliseconds fallback,
                                     std::chrono::milliseconds most) {
  if (value.empty() || value.size() > 9 ||
      value.find_first_not_of("0123456789") != std::string::npos)
    return fallback;
  return std::min<std::chrono::milliseconds>(std::chrono::seconds(std::stol(value)), most);
}

// Sends the request, and again up to twice when the service cannot have
// stored it; a whole-exchange bound covers every attempt and wait.
HttpReply SendAttempts(CURL* h, const Request& r, const Proxies& proxies) {
  const Limits& l = r.limits;
  const Clock::time_point deadline =
      l.whole.count() > 0 ? Clock::now() + l.whole : Clock::time_point::max();
  const std::chrono::milliseconds waits[kAttempts - 1] = {l.firstRetryWait, l.secondRetryWait};
  for (int attempt = 1;; ++attempt) {
    Attempt a = FollowRedirects(h, r, proxies, deadline);
    if (!a.reply.err || !a.retryable) return std::move(a.reply);
    if (attempt == kAttempts) {
      return Failed(a.reply.err.Text() + " (tras " + std::to_string(kAttempts) + " intentos)",
                    a.reply.err.Code());
    }
    const std::chrono::milliseconds wait =
        a.retryAfter.empty() ? waits[attempt - 1]
                             : RetryAfter(a.retryAfter, waits[attempt - 1], l.maxRetryAfter);
    if (Clock::now() + wait >= deadline) return std::move(a.reply);
    if (!WaitUnlessCancelled(wait, l.cancel)) {
      return Failed(a.reply.err.Text() + " (cancelado por el usuario antes de otro intento)",
                    ErrorCode::kCanceled);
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
  return SendAttempts(handle.get(), request, proxies);
}

namespace testing {

void SetTrustedCertificates(std::string pem) {
  std::lock_guard<std::mutex> lock(g_trustMu);
  g_trustedPem = std::move(pem);
  g_ownTrust = !g_trustedPem.empty();
}

}  // namespace testing

}  // namespace novu::api
