#include "platform/proxy_rules.h"

#include <charconv>
#include <vector>

#include "common/text.h"

namespace novu::platform {

namespace {

bool IsListSeparator(char c, std::string_view separators) {
  return separators.find(c) != std::string_view::npos;
}

std::vector<std::string_view> SplitList(std::string_view list, std::string_view separators) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && IsListSeparator(list[i], separators)) ++i;
    std::size_t end = i;
    while (end < list.size() && !IsListSeparator(list[end], separators)) ++end;
    if (end > i) out.push_back(list.substr(i, end - i));
    i = end;
  }
  return out;
}

// `pattern` against `text`, '*' standing for any run of characters, letters
// compared without regard to case.
bool WildcardMatches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && text::LowerAscii(pattern[p]) == text::LowerAscii(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string_view WithoutBrackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

// One bypass entry other than "<local>" against the request.
bool EntryMatches(std::string_view entry, std::string_view scheme, std::string_view host,
                  int port) {
  if (const auto sep = entry.find("://"); sep != std::string_view::npos) {
    if (!text::EqualsIgnoreAsciiCase(entry.substr(0, sep), scheme)) return false;
    entry.remove_prefix(sep + 3);
  }
  std::string_view hostPattern = entry;
  std::string_view portText;
  if (!entry.empty() && entry.front() == '[') {
    const auto close = entry.find(']');
    if (close == std::string_view::npos) return false;
    hostPattern = entry.substr(0, close + 1);
    if (close + 1 < entry.size() && entry[close + 1] == ':') portText = entry.substr(close + 2);
  } else if (const auto colon = entry.find(':');
             colon != std::string_view::npos &&
             entry.find(':', colon + 1) == std::string_view::npos) {
    hostPattern = entry.substr(0, colon);
    portText = entry.substr(colon + 1);
  }
  if (!portText.empty() && portText != "*") {
    int wanted = 0;
    const auto [end, ec] =
        std::from_chars(portText.data(), portText.data() + portText.size(), wanted);
    if (ec != std::errc() || end != portText.data() + portText.size() || wanted != port)
      return false;
  }
  return WildcardMatches(WithoutBrackets(hostPattern), WithoutBrackets(host));
}

}  // namespace

std::string ProxyForScheme(std::string_view setting, std::string_view scheme) {
  std::string_view forEvery, forScheme;
  for (std::string_view entry : SplitList(setting, "; \t\r\n")) {
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) {
      if (forEvery.empty()) forEvery = entry;
    } else if (forScheme.empty() && text::EqualsIgnoreAsciiCase(entry.substr(0, eq), scheme)) {
      forScheme = entry.substr(eq + 1);
    }
  }
  const std::string_view chosen = forScheme.empty() ? forEvery : forScheme;
  if (chosen.empty()) return {};
  std::string proxy(chosen);
  if (proxy.find("://") == std::string::npos) proxy.insert(0, "http://");
  return proxy;
}

bool BypassListMatches(std::string_view list, std::string_view scheme, std::string_view host,
                       int port) {
  for (std::string_view entry : SplitList(list, ";, \t\r\n")) {
    if (text::EqualsIgnoreAsciiCase(entry, "<local>")) {
      // A plain name such as "servidor"; an IPv6 address has no dot either.
      if (!host.empty() && host.find_first_of(".:[") == std::string_view::npos) return true;
    } else if (EntryMatches(entry, scheme, host, port)) {
      return true;
    }
  }
  return false;
}

bool IsLoopbackHost(std::string_view host) {
  host = WithoutBrackets(host);
  if (text::EqualsIgnoreAsciiCase(host, "localhost") ||
      text::EqualsIgnoreAsciiCase(host, "localhost."))
    return true;
  if (host == "::1") return true;
  if (host.rfind("127.", 0) != 0) return false;
  int parts = 0;
  for (std::string_view part : SplitList(host, ".")) {
    int value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size() || value > 255) return false;
    ++parts;
  }
  return parts == 4 && host.back() != '.';
}

}  // namespace novu::platform
