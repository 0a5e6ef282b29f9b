#pragma once

// The transport under the API client: one shared libcurl client for the whole
// process, the service's fixed headers, redirects, the reply's bounds and the
// status rule. It knows nothing of logins: the caller hands it the address and
// the header values of each request.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/error.h"

namespace novu::api {

// A reply body is read whole into memory; past this size the read fails
// instead of exhausting memory on a broken or hostile service.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{64} << 20;
// A transfer in which not one byte moves for this long is abandoned, so a hung
// service cannot hold an upload run forever. Slow but moving transfers go on.
inline constexpr std::chrono::seconds kStallTimeout{120};
inline constexpr long kConnectTimeoutSeconds = 30;
inline constexpr int kMaxRedirects = 9;

// Names of the three transport steps that prefix transport failures.
inline constexpr std::string_view kStepBuild = "build request";
inline constexpr std::string_view kStepSend = "send request";
inline constexpr std::string_view kStepRead = "read response";

// The reply's body; empty whenever the error is set.
using HttpReply = novu::Result<std::string>;

// The bounds of one exchange: the client's own unless a caller (a test that
// must reach them quickly) lowers them.
struct Limits {
  std::size_t maxReplyBytes = kMaxReplyBytes;
  std::chrono::milliseconds stall = kStallTimeout;
};

// Everything one request needs. The views must outlive the call; the payload
// is sent straight from the caller's buffer.
struct Request {
  std::string_view method;
  std::string_view address;  // the whole URL: base address and path
  std::string_view payload;
  std::string_view token;  // X-Token
  std::string_view rfc;    // X-Rfc
  Limits limits;
};

// Sends `request`; blocks until the reply is read or the exchange failed.
// Safe to call from any number of threads at once.
HttpReply SendRequest(const Request& request);

namespace testing {
// Trusts the certificates in `pem` alone, instead of the system's, so that
// a test can serve HTTPS with a certificate authority of its own; an empty
// text goes back to the system's. Verification itself stays as it is.
void SetTrustedCertificates(std::string pem);
}  // namespace testing

}  // namespace novu::api
