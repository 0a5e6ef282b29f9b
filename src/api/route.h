#pragma once

// Private to the transport (http.cpp and its parts): where a request goes.
// The proxy each hop takes and how a failure through it reads, and the
// origins that decide which redirects are followed.

#include <curl/curl.h>

#include <optional>
#include <string>

#include "api/exchange.h"

namespace novu::api::detail {

// The first of the two variables that is set, or "".
std::string EnvAny(const char* upper, const char* lower);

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
std::string SetProxy(CURL* h, const std::string& url, bool https, const Proxies& proxies);

// A failure through a proxy says so: one to reach it, or a tunnel it would
// not open, is the proxy's; any other names it beside the cause.
Cause ThroughProxy(Cause cause, const std::string& proxy, long connectCode);

// Scheme, host and port, as a browser compares them: the login's body and
// the token go to the service's own origin and nowhere else.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> OriginOf(const std::string& url);

bool IsRedirect(long code);

// Why a redirect from `from` to `target` is not followed; empty when it may be.
std::string RedirectRefusal(const std::string& from, const std::string& target);

}  // namespace novu::api::detail
