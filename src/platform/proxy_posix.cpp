// The network settings, the POSIX half: proxies come from the environment alone.
#include "platform/proxy.h"

#ifndef _WIN32

#include <string>

namespace novu::platform {

// Proxies come from the environment alone here.
SystemProxy SystemProxyFor(const std::string&) { return {}; }

namespace testing {
int AutoProxyRuns() { return 0; }
}  // namespace testing

}  // namespace novu::platform

#endif  // !_WIN32
