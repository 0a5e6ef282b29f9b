#pragma once

// Private to the transport (http.cpp and its parts): one transfer, one hop of
// a redirect chain, on an easy handle of the shared pool, and the texts of
// the steps that fail.

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "api/exchange.h"
#include "api/http.h"
#include "api/route.h"
#include "common/error.h"

namespace novu::api::detail {

// An easy handle of the process's pool for as long as it lives; null when
// libcurl could not make one.
class PooledHandle {
 public:
  PooledHandle();
  ~PooledHandle();
  PooledHandle(const PooledHandle&) = delete;
  PooledHandle& operator=(const PooledHandle&) = delete;
  CURL* get() const { return h_; }

 private:
  CURL* h_;
};

// "step:cause", and the send step's "send request:METHOD \"url\": cause".
std::string StepFailure(std::string_view step, std::string_view cause);
std::string SendFailure(std::string_view method, std::string_view url, std::string_view cause);
HttpReply Failed(std::string text, ErrorCode code = ErrorCode::kOther);

// Where one hop of a redirect chain goes, and how.
struct Hop {
  std::string method;
  std::string url;
  bool withBody = false;
};

// What one transfer brought back. After a failure, only `wholeBodySent`.
struct HopReply {
  long code = 0;
  std::string body;
  std::string contentType;
  std::string retryAfter;
  // Every byte of the request's body went out: the service may have it.
  bool wholeBodySent = false;
  // No connection was made, to the service or to its proxy: nothing was sent.
  bool notConnected = false;
};

Result<HopReply> Transfer(CURL* h, const Request& r, const Hop& hop, const Proxies& proxies,
                          Clock::time_point deadline);

}  // namespace novu::api::detail
