#pragma once

// The request layer under Login and AddCfdi: one shared libcurl client for the
// whole process, the service's fixed headers, redirects and the status rule.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/error.h"

namespace novu::dorvel {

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

struct HttpReply {
  std::string body;  // empty whenever err is set
  novu::Error err;
};

// Sends `payload` to Server() + `url` with the X-Token of this moment and
// `cuenta` as X-Rfc; blocks until the reply is read or the exchange failed.
HttpReply http_request(std::string_view method, std::string_view url, const std::string& payload,
                       std::string_view cuenta);

namespace testing {
// Lowers the reply-size and stall bounds so tests can reach them quickly.
void SetLimits(std::size_t max_reply_bytes, std::chrono::milliseconds stall);
void ResetLimits();
// Empties XTOKEN and XRFC, as at process start.
void ResetLoginState();
}  // namespace testing

}  // namespace novu::dorvel
