#include "api/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "api/curl_lazy.h"
#include "api/exchange.h"
#include "api/route.h"
#include "api/transfer.h"

namespace novu::api {

namespace {

using detail::Clock;
using detail::Failed;
using detail::Hop;
using detail::HopReply;
using detail::IsRedirect;
using detail::PooledHandle;
using detail::Proxies;
using detail::RedirectRefusal;
using detail::SendFailure;
using detail::StepFailure;
using detail::Transfer;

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

}  // namespace novu::api
