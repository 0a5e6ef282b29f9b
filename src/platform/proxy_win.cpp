// The network settings, the Windows half.
#include "platform/proxy.h"

#ifdef _WIN32

#include "platform/win_util.h"

#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/text.h"
#include "platform/proxy_rules.h"

namespace novu::platform {

namespace {

std::atomic<int> g_autoProxyRuns{0};

// The current user's proxy settings, as WinHTTP reports them.
struct ProxySettings {
  bool autoDetect = false;
  std::wstring pacUrl, proxy, bypass;
  bool operator==(const ProxySettings&) const = default;
};

std::wstring TakeGlobalText(LPWSTR p) {
  if (!p) return {};
  std::wstring s(p);
  GlobalFree(p);
  return s;
}

ProxySettings ReadProxySettings() {
  ProxySettings s;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG c{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&c)) return s;  // none readable: connect directly
  s.autoDetect = c.fAutoDetect != FALSE;
  s.pacUrl = TakeGlobalText(c.lpszAutoConfigUrl);
  s.proxy = TakeGlobalText(c.lpszProxy);
  s.bypass = TakeGlobalText(c.lpszProxyBypass);
  return s;
}

// A request's address, whole and in the parts the rules look at.
struct ProxyTarget {
  std::wstring url;
  std::string scheme, host;
  int port = 0;
};

bool CrackTarget(const std::string& url, ProxyTarget& t) {
  t.url = Widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // Non-zero lengths with null pointers ask for pointers into `t.url`.
  parts.dwSchemeLength = 1;
  parts.dwHostNameLength = 1;
  if (!WinHttpCrackUrl(t.url.c_str(), static_cast<DWORD>(t.url.size()), 0, &parts)) return false;
  t.scheme = Narrow(std::wstring_view(parts.lpszScheme, parts.dwSchemeLength));
  t.host = Narrow(std::wstring_view(parts.lpszHostName, parts.dwHostNameLength));
  t.port = parts.nPort;
  return !t.host.empty();
}

// The proxy for `t`, "" for a direct connection, kept per scheme, host and
// port for as long as the user's settings stay the same.
class SystemProxies {
 public:
  SystemProxy For(const ProxyTarget& t) {
    ProxySettings settings = ReadProxySettings();
    std::lock_guard lock(mu_);
    if (!(settings == settings_)) {
      settings_ = std::move(settings);
      detectionFailed_ = false;
      byHost_.clear();
    }
    std::string key = t.scheme + "://" + t.host + ":" + std::to_string(t.port);
    std::transform(key.begin(), key.end(), key.begin(), text::LowerAscii);
    if (const auto it = byHost_.find(key); it != byHost_.end()) return it->second;
    SystemProxy proxy = Resolve(t);
    byHost_.emplace(std::move(key), proxy);
    return proxy;
  }

 private:
  SystemProxy Resolve(const ProxyTarget& t) {
    // Where detection finds nothing it can take seconds on each try, and
    // Windows reports it switched on by default: it is tried once.
    if (settings_.autoDetect && !detectionFailed_) {
      if (auto proxy = RunAutoProxy(t, WINHTTP_AUTOPROXY_AUTO_DETECT)) return {*proxy, false};
      detectionFailed_ = true;
    }
    if (!settings_.pacUrl.empty()) {
      if (auto proxy = RunAutoProxy(t, WINHTTP_AUTOPROXY_CONFIG_URL)) return {*proxy, false};
    }
    const std::string manual = Narrow(settings_.proxy);
    if (manual.empty() || BypassListMatches(Narrow(settings_.bypass), t.scheme, t.host, t.port))
      return {};
    return {ProxyForScheme(manual, t.scheme), true};
  }

  // What detection or the PAC script says: a proxy, "" for a direct
  // connection, or nothing when it gave no answer.
  std::optional<std::string> RunAutoProxy(const ProxyTarget& t, DWORD how) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = how;
    if (how == WINHTTP_AUTOPROXY_AUTO_DETECT) {
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    } else {
      options.lpszAutoConfigUrl = settings_.pacUrl.c_str();
    }
    // A PAC script behind the office's own login is fetched with the user's.
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    ++g_autoProxyRuns;
    if (!WinHttpGetProxyForUrl(Session(), t.url.c_str(), &options, &info)) return std::nullopt;
    const std::string proxy = Narrow(TakeGlobalText(info.lpszProxy));
    const std::string bypass = Narrow(TakeGlobalText(info.lpszProxyBypass));
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY ||
        BypassListMatches(bypass, t.scheme, t.host, t.port))
      return std::string();
    return ProxyForScheme(proxy, t.scheme);
  }

  HINTERNET Session() {
    if (!session_) {
      session_ = WinHttpOpen(L"NOVU-Uploader", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0);
      // A PAC server that does not answer holds up only the first request.
      if (session_) WinHttpSetTimeouts(session_, 5000, 5000, 10000, 10000);
    }
    return session_;
  }

  std::mutex mu_;
  ProxySettings settings_;
  bool detectionFailed_ = false;
  std::map<std::string, SystemProxy> byHost_;
  HINTERNET session_ = nullptr;  // kept for the process's life
};

}  // namespace

SystemProxy SystemProxyFor(const std::string& url) {
  ProxyTarget t;
  if (!CrackTarget(url, t) || IsLoopbackHost(t.host)) return {};
  // Never destroyed: requests may still run on detached threads at exit.
  static SystemProxies* proxies = new SystemProxies;
  return proxies->For(t);
}

namespace testing {
int AutoProxyRuns() { return g_autoProxyRuns.load(); }
}  // namespace testing

}  // namespace novu::platform

#endif  // _WIN32
