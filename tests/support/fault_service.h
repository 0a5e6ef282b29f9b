#pragma once

// A stand-in for the service on 127.0.0.1 that logs in like the real one and
// then answers uploads with one fault of an office network: a stall, a
// trickle, a reset, a gateway's or a portal's page, a token that expires.
// The engine's and the command line's tests run the same faults through it.

#include <atomic>
#include <functional>
#include <string>

#include "support/raw_server.h"

namespace novu::testing {

enum class Fault {
  kNone,               // every upload accepted
  kStall,              // an upload is read whole and never answered
  kTrickle,            // an upload's reply comes a byte every 20 ms, and never ends
  kResetAfterBody,     // an upload is read whole, then the connection is closed
  kBadGateway,         // 502 with an HTML page
  kUnavailable,        // 503 with an HTML page and Retry-After
  kPortal,             // 200 with a captive portal's page
  kExpiredToken,       // the first login's token is refused with 401; the second's taken
  kExpiredAndRefused,  // as kExpiredToken, and the second login is refused
};

class FaultService {
 public:
  // Logs in `rfc`'s account, with the token "t1", then "t2".
  explicit FaultService(Fault fault, std::string rfc = "AAA010101AAA");

  std::string base() const { return server_.base(); }
  int Logins() const;
  int Uploads() const;
  // Uploads that carried `token` in X-Token.
  int UploadsWith(const std::string& token) const;
  // Called on the server's thread as each upload arrives, with the count so
  // far, before it is answered. Set before the first upload.
  std::function<void(int)> onUpload;

 private:
  void Answer(const RawRequest& request, RawConn& conn);

  const Fault fault_;
  const std::string rfc_;
  std::atomic<int> logins_{0};
  std::atomic<int> uploads_{0};
  RawServer server_;  // last: it stops before what its script reads goes
};

}  // namespace novu::testing
