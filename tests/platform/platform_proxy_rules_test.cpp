// The system's proxy settings as the platform layer reads them: which proxy
// a setting names for a scheme, and which hosts its bypass list exempts.
#include <gtest/gtest.h>

#include <string>

#include "platform/proxy_rules.h"
#include "platform/system_text.h"

using novu::platform::BypassListMatches;
using novu::platform::IsLoopbackHost;
using novu::platform::ProxyForScheme;

TEST(ProxyRules, ProxyForScheme) {
  struct Case {
    const char* setting;
    const char* scheme;
    const char* want;
  } cases[] = {
      {"proxy.despacho.mx:8080", "https", "http://proxy.despacho.mx:8080"},
      {"proxy.despacho.mx:8080", "http", "http://proxy.despacho.mx:8080"},
      {"http://10.0.0.1:3128", "https", "http://10.0.0.1:3128"},
      // One proxy per scheme; a scheme's own entry wins, wherever it stands.
      {"http=a:80;https=b:443", "https", "http://b:443"},
      {"http=a:80;https=b:443", "http", "http://a:80"},
      {"todos:3128;HTTPS=b:443", "https", "http://b:443"},
      {"todos:3128;https=b:443", "http", "http://todos:3128"},
      // Another scheme's entry is not used for this one.
      {"http=a:80", "https", ""},
      {"socks=s:1080", "http", ""},
      {"ftp=f:21 socks=s:1080", "https", ""},
      // Blanks separate entries as well; the first of several counts.
      {"  primero:1 segundo:2 ", "http", "http://primero:1"},
      {";;", "http", ""},
      {"", "https", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProxyForScheme(c.setting, c.scheme), c.want) << c.setting << " for " << c.scheme;
}

TEST(ProxyRules, BypassList) {
  struct Case {
    const char* list;
    const char* host;
    int port;
    bool bypassed;
  } cases[] = {
      // "<local>": a plain name, without a dot.
      {"<local>", "servidor", 80, true},
      {"<LOCAL>", "servidor", 80, true},
      {"<local>", "dorvel.test", 80, false},
      {"<local>", "10.0.0.1", 80, false},
      {"<local>", "[fe80::1]", 80, false},
      // Host names, whole or with '*', in any letter case.
      {"dorvel.test", "dorvel.test", 443, true},
      {"dorvel.test", "DORVEL.Test", 443, true},
      {"dorvel.test", "api.dorvel.test", 443, false},
      {"*.dorvel.test", "api.dorvel.test", 443, true},
      {"*.dorvel.test", "dorvel.test", 443, false},
      {"10.*", "10.1.2.3", 443, true},
      {"10.*", "110.1.2.3", 443, false},
      {"*interno*", "mx.interno.local", 443, true},
      // Entries separated by ';', ',' or blanks; any one matching is enough.
      {"a.mx; <local>;*.dorvel.test", "x.dorvel.test", 443, true},
      {"a.mx,b.mx", "b.mx", 443, true},
      {"a.mx b.mx", "c.mx", 443, false},
      // A port or a scheme in the entry must match too.
      {"dorvel.test:8443", "dorvel.test", 8443, true},
      {"dorvel.test:8443", "dorvel.test", 443, false},
      {"https://dorvel.test", "dorvel.test", 443, true},
      {"http://dorvel.test", "dorvel.test", 443, false},
      {"[::1]:8080", "[::1]", 8080, true},
      {"", "dorvel.test", 443, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BypassListMatches(c.list, "https", c.host, c.port), c.bypassed)
        << "\"" << c.list << "\" for " << c.host << ":" << c.port;
}

TEST(ProxyRules, LoopbackHosts) {
  for (const char* host : {"localhost", "LocalHost", "127.0.0.1", "127.1.2.3", "::1", "[::1]"})
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
  for (const char* host : {"dorvel.test", "127.0.0.1.nip.io", "127.0.0", "128.0.0.1", "127.0.0.256",
                           "localhost.mx", ""})
    EXPECT_FALSE(IsLoopbackHost(host)) << host;
}

#ifdef _WIN32
// libcurl's Windows texts come in the narrow encoding of the C runtime.
TEST(LibraryText, NarrowWindowsTextBecomesUtf8) {
  EXPECT_EQ(novu::platform::LibraryTextToUtf8("La cadena de certificaci\xF3n"),
            "La cadena de certificaci\xC3\xB3n");
  EXPECT_EQ(novu::platform::LibraryTextToUtf8("certificaci\xC3\xB3n"), "certificaci\xC3\xB3n");
}
#endif
