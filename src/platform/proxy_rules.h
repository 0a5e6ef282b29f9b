#pragma once

// How the system's proxy settings are read once they are in hand: the proxy
// a setting names for a scheme, and whether a host is on the bypass list.
// Plain text work, the same on every system, so that it is tested everywhere;
// the Windows half of the platform layer applies it to what WinHTTP reports.

#include <string>
#include <string_view>

namespace novu::platform {

// The proxy that `setting` names for a request of `scheme` ("http" or
// "https"), as libcurl takes it ("http://host:port"); empty when it names
// none for that scheme. `setting` is the system's form: entries separated by
// ';' or blanks, each either "host:port" for every scheme or
// "scheme=host:port" for one. An entry for the scheme wins over one for every
// scheme; of several, the first counts. An entry for another scheme (also
// "socks=") is never used for this one.
std::string ProxyForScheme(std::string_view setting, std::string_view scheme);

// Whether a request of `scheme` to `host`:`port` skips the proxy by the
// system's bypass list `list`: entries separated by ';', ',' or blanks, each
// "<local>" (a host name without a dot), or a host with '*' standing for any
// run of characters ("*.interno.mx", "10.*"), optionally preceded by
// "scheme://" and followed by ":port", which must then match too. Host names
// match without regard to letter case.
bool BypassListMatches(std::string_view list, std::string_view scheme, std::string_view host,
                       int port);

// "localhost", an address of 127.0.0.0/8 or ::1 (with or without brackets):
// the machine itself, which no proxy can stand in for.
bool IsLoopbackHost(std::string_view host);

}  // namespace novu::platform
