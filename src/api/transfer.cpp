#include "api/transfer.h"

#include <mutex>
#include <optional>
#include <vector>

#include "common/text.h"
#include "config.h"
#include "platform/server_certificate.h"

namespace novu::api {

namespace detail {

namespace {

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

}  // namespace

PooledHandle::PooledHandle() : h_(Pool().Acquire()) {}

PooledHandle::~PooledHandle() {
  if (h_) Pool().Release(h_);
}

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

HttpReply Failed(std::string text, ErrorCode code) {
  return {{}, Error::Of(std::move(text), code)};
}

namespace {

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

}  // namespace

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
  if (!r.trust.empty()) {
    curl_blob pem{const_cast<char*>(r.trust.data()), r.trust.size(), CURL_BLOB_COPY};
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

}  // namespace detail

}  // namespace novu::api
