#include "api/route.h"

#include <algorithm>

#include "common/text.h"
#include "platform/process.h"
#include "platform/proxy.h"

namespace novu::api::detail {

std::string EnvAny(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    std::string v = platform::EnvironmentValue(name);
    if (!v.empty()) return v;
  }
  return {};
}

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

namespace {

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

}  // namespace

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

}  // namespace novu::api::detail
