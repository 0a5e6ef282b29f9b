#pragma once

// The transport under the API client: one shared libcurl client for the whole
// process, the service's fixed headers, redirects, the reply's bounds and the
// status rule. It knows nothing of logins: the caller hands it the address and
// the header values of each request.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "api/reply_text.h"
#include "common/error.h"

namespace novu::api {

// A reply body is read whole into memory, after gzip; past this size the read
// fails instead of exhausting memory on a broken or hostile proxy or service.
// The service's replies are a few hundred bytes.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{1} << 20;
// Deepest nesting of arrays and objects a reply may have; the service's
// deepest is three.
inline constexpr int kMaxJsonDepth = 64;
// A transfer in which not one byte moves either way for this long is
// abandoned, so a hung service cannot hold an upload run forever.
inline constexpr std::chrono::seconds kStallTimeout{60};
// A connection, TLS and proxy included, must be made within this time.
inline constexpr std::chrono::seconds kConnectTimeout{30};
// A transfer that moves fewer than kSlowFloorBytesPerSecond on average over a
// whole window of kSlowWindow is abandoned: a reply that trickles a byte now
// and then never stalls, yet never ends. A dial-up modem moves several times
// the floor, so a slow but moving upload of a large file goes on.
inline constexpr std::chrono::seconds kSlowWindow{60};
inline constexpr std::size_t kSlowFloorBytesPerSecond = 1024;
// A whole login, redirects included: the window and the command line wait for it.
inline constexpr std::chrono::seconds kLoginTimeout{90};
// Waits before the second and the third attempt of a request the service
// cannot have stored, and the longest Retry-After of a 503 that is honoured.
inline constexpr std::chrono::seconds kFirstRetryWait{1};
inline constexpr std::chrono::seconds kSecondRetryWait{4};
inline constexpr std::chrono::seconds kMaxRetryAfter{30};
inline constexpr int kMaxRedirects = 9;

// Names of the three transport steps that prefix transport failures.
inline constexpr std::string_view kStepBuild = "build request";
inline constexpr std::string_view kStepSend = "send request";
inline constexpr std::string_view kStepRead = "read response";

// The reply's body; empty whenever the error is set.
using HttpReply = novu::Result<std::string>;

// The bounds of one exchange: the client's own unless a caller (a test that
// must reach them quickly, the command line's options) lowers them.
struct Limits {
  std::size_t maxReplyBytes = kMaxReplyBytes;
  std::chrono::milliseconds stall = kStallTimeout;
  std::chrono::milliseconds connect = kConnectTimeout;
  std::chrono::milliseconds slowWindow = kSlowWindow;
  std::size_t slowFloorBytesPerSecond = kSlowFloorBytesPerSecond;
  // The bound of a whole login; Login puts it into `whole`.
  std::chrono::milliseconds login = kLoginTimeout;
  // The bound of the whole exchange, every attempt and redirect included;
  // zero for none (an upload's time grows with its file).
  std::chrono::milliseconds whole{0};
  std::chrono::milliseconds firstRetryWait = kFirstRetryWait;
  std::chrono::milliseconds secondRetryWait = kSecondRetryWait;
  std::chrono::milliseconds maxRetryAfter = kMaxRetryAfter;
  // Set by the user's cancel: a transfer in flight stops within a second or
  // so, a wait before a retry at once. Null when nothing can cancel.
  const std::atomic<bool>* cancel = nullptr;
};

// Everything one request needs. The views must outlive the call; the payload
// is sent straight from the caller's buffer.
struct Request {
  std::string_view method;
  std::string_view address;  // the whole URL: base address and path
  std::string_view payload;
  std::string_view token;  // X-Token
  std::string_view rfc;    // X-Rfc
  // PEM certificates trusted instead of the system's; empty for the system's.
  // On Windows the program's own check of the certificate (see
  // platform/server_certificate.h) asks the system's store all the same.
  std::string_view trust;
  Limits limits;
  // What the reply's body must never be quoted with in an error.
  Secrets secrets;
  // When set, receives the last reply's status and content type, for a
  // caller that quotes the body itself (a reply it cannot decode).
  ReplyHead* head = nullptr;
};

// Sends `request`; blocks until the reply is read or the exchange failed.
// Safe to call from any number of threads at once. A request the service
// cannot have stored (no connection was made, the connection broke before
// the whole body was sent, a 503) is sent again up to twice, after the
// limits' waits; nothing else is repeated, and libcurl never repeats a body
// on its own. The error's code says what kind of failure it was.
HttpReply SendRequest(const Request& request);

}  // namespace novu::api
