#pragma once

// What the request layer's test files share: a test that starts with no
// proxy variable set, one request straight through the transport, and a gzip
// encoder for replies. It stays beside them rather than in support/: only
// the request layer's own tests call the transport below the client.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <string_view>

#include "api/dorvel.h"
#include "api/http.h"
#include "support/environment.h"

namespace novu::testing {

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearProxyVariables(); }
  void TearDown() override { ClearProxyVariables(); }
};

// A POST of `payload` to `address` with `token` and `rfc` as its headers, as
// a logged-in client's calls send theirs, straight through the transport.
inline api::HttpReply PostAs(const std::string& address, std::string_view token,
                             std::string_view rfc, const std::string& payload = "{}",
                             const api::Limits& limits = {}, std::string_view trust = {}) {
  return api::SendRequest({.method = "POST",
                           .address = address,
                           .payload = payload,
                           .token = token,
                           .rfc = rfc,
                           .trust = trust,
                           .limits = limits,
                           .secrets = {},
                           .head = nullptr});
}

// A POST of `payload` to `base` followed by `path`, with no token and `rfc`
// as X-Rfc, as a client's calls send theirs: for paths, bodies and addresses
// that Login and AddCfdi never send.
inline api::HttpReply Post(const std::string& base, std::string_view path,
                           const std::string& payload = "{}", std::string_view rfc = "",
                           const api::Limits& limits = {}, std::string_view trust = {}) {
  return PostAs(base + std::string(path), {}, rfc, payload, limits, trust);
}

inline std::string Gzip(const std::string& in) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, in.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace novu::testing
