// Which service addresses may carry the password: https anywhere, plain http
// only to this machine, judged from the text alone.

#include <gtest/gtest.h>

#include "api/service_address.h"

namespace novu::api {
namespace {

TEST(ServiceAddress, PlainHttpOnlyToThisMachine) {
  struct Case {
    const char* address;
    bool thisMachine;  // LeadsToThisMachine
    bool refused;      // CheckServiceAddress
  } cases[] = {
      {"https://dorvel.mx", false, false},
      {"HTTPS://dorvel.mx:8443", false, false},
      {"https://127.0.0.1:8443", true, false},
      {"http://127.0.0.1:8089", true, false},
      {"http://127.255.3.4", true, false},
      {"http://localhost:8089", true, false},
      {"http://LocalHost", true, false},
      {"http://[::1]:8089", true, false},
      {"http://dorvel.mx", false, true},
      {"Http://dorvel.mx", false, true},
      {"http://10.0.0.7:8089", false, true},
      {"http://128.0.0.1", false, true},
      // Names that only some resolver maps to this machine, and forms that
      // merely begin like a loopback address.
      {"http://localhost.dorvel.mx", false, true},
      {"http://127.0.0.1.nip.io", false, true},
      {"http://[::ffff:127.0.0.1]", false, true},
      {"http://127.0.0.1@dorvel.mx", false, true},
      {"http://dorvel.mx#@127.0.0.1", false, true},
      // Not an address at all: the request itself fails before sending.
      {"dorvel.mx", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(LeadsToThisMachine(c.address), c.thisMachine);
    const Error e = CheckServiceAddress(c.address);
    EXPECT_EQ(static_cast<bool>(e), c.refused);
    if (c.refused) {
      EXPECT_NE(e.Text().find(std::string("(") + c.address + ") no usa https://"),
                std::string::npos)
          << e.Text();
    }
  }
}

}  // namespace
}  // namespace novu::api
