#pragma once
// The system's network settings: which proxy a request goes through.

#include <string>

namespace novu::platform {

// The proxy that the current user's system settings choose for a request to
// `url`, in the form libcurl takes ("http://host:port"); empty for a direct
// connection. `byHand`: the user typed it into the settings, rather than
// automatic detection or a PAC script naming it, which whoever answers on
// the network can do. Only for when no proxy environment variable is set.
//   On Windows: the user's proxy settings (WinHttpGetIEProxyConfigForCurrentUser).
// Automatic detection and a PAC script are run through WinHttpGetProxyForUrl,
// detection first, then the script; their answer is kept for each scheme,
// host and port while the settings stay the same, and detection that finds
// nothing is not tried again until they change. Without an answer from
// either, the manual proxy applies unless its bypass list names the host. A
// loopback host is always reached directly.
//   Elsewhere there are no such settings and the answer is always empty.
struct SystemProxy {
  std::string address;
  bool byHand = false;
};
SystemProxy SystemProxyFor(const std::string& url);

// Whether a proxy that asks for NTLM or Negotiate can be answered with the
// login the user signed in to the system with (SSPI on Windows), with no
// name or password of the program's own. NTLM answers can be cracked or
// relayed, so they go only to a proxy the user named by hand (or in the
// environment); Negotiate (Kerberos) authenticates the proxy too and may go
// to any.
inline constexpr bool kProxyLoginFromSystem =
#ifdef _WIN32
    true;
#else
    false;
#endif

namespace testing {
// How many times this process has run automatic proxy detection or a PAC
// script (WinHttpGetProxyForUrl); always 0 where there is none.
int AutoProxyRuns();
}  // namespace testing

}  // namespace novu::platform
