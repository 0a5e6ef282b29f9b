#pragma once

// Private to the transport (http.cpp and its parts): what libcurl's callbacks
// learn of one transfer, the bounds that stop it, and the text of a failure.

#include <curl/curl.h>

#include <chrono>
#include <string>
#include <string_view>

#include "api/http.h"
#include "common/error.h"

namespace novu::api::detail {

using Clock = std::chrono::steady_clock;

// Which of the exchange's own bounds stopped a transfer.
enum class Stop { kNone, kStall, kSlow, kWhole, kCancel, kTooBig, kOutOfMemory };

// What libcurl's callbacks learn of one transfer (one hop of a redirect chain),
// and the bounds that stop it.
struct Exchange {
  std::string body;
  const Limits* limits = nullptr;
  Stop stop = Stop::kNone;
  bool headDone = false;  // the head of a final (non-1xx) reply has arrived
  long status = 0;
  std::string contentType;  // of the final reply
  std::string retryAfter;   // of the final reply
  // The request body, handed to libcurl piece by piece by OnRead.
  std::string_view upload;
  std::size_t handedOut = 0;
  bool rewindRefused = false;  // OnSeek kept libcurl from sending the body again
  // Bytes of the reply's heads and body received so far.
  curl_off_t received = 0;
  Clock::time_point deadline = Clock::time_point::max();
  Clock::time_point lastMove;
  curl_off_t lastDl = -1, lastUl = -1;
  // The window of the low-speed floor: when it began and what had moved then.
  Clock::time_point windowStart;
  curl_off_t windowBase = 0;
  char detail[CURL_ERROR_SIZE] = {};  // libcurl's own account of a failure
#ifdef _WIN32
  CURL* handle = nullptr;
  std::string host;                // the name the certificate must be made out to
  std::string refusedCertificate;  // why our own check refused it
#endif
};

// The body goes out from the caller's buffer, copied only into libcurl's own.
size_t OnRead(char* buffer, size_t size, size_t n, void* user);

// Refuses a rewind that would send a body the service may have stored; see
// exchange.cpp.
int OnSeek(void* user, curl_off_t offset, int origin);

// Arms the request's bounds and hands the callbacks their state.
void WatchReply(CURL* h, const Limits& limits, Exchange& x);

struct Cause {
  std::string text;
  ErrorCode code = ErrorCode::kOther;
};

// Why a transfer stopped: one of our own bounds, named as the user reads it,
// or libcurl's text with its details in parentheses.
Cause FailureCause(const Exchange& x, CURLcode rc);

}  // namespace novu::api::detail
