#pragma once

// What the request layer's test files share: a test that starts with no
// proxy variable set and the login state empty, and a gzip encoder for replies.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "api/dorvel.h"
#include "support/system.h"

namespace novu::api {

inline const char* const kProxyVars[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                                         "NO_PROXY",   "no_proxy",   "ALL_PROXY",   "all_proxy"};

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kProxyVars) novu::testing::UnsetEnv(v);
    testing::ResetLoginState();
  }
  void TearDown() override {
    for (const char* v : kProxyVars) novu::testing::UnsetEnv(v);
  }
};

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

}  // namespace novu::api
