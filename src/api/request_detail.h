#pragma once

// The request under Login and AddCfdi, kept out of the client's public face
// (dorvel.h). It exists as a header for the transport's tests: they send
// paths and bodies the two calls never would (redirect chains, refusals, the
// reply's bounds) with the same address and login state the calls use.
// Nothing else sends through it.

#include <string>
#include <string_view>

#include "api/http.h"
#include "common/error.h"

namespace novu::api::detail {

// Sends `payload` to SERVER followed by `url`, with the XTOKEN of this moment
// and `cuenta` as X-Rfc, within `limits`; `secrets` and `head` as in Request.
novu::Result<std::string> http_request(std::string_view method, std::string_view url,
                                       const std::string& payload, std::string_view cuenta,
                                       const Limits& limits = {}, Secrets secrets = {},
                                       ReplyHead* head = nullptr);

}  // namespace novu::api::detail
