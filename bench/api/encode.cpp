// Encoding an upload body of a 10 MB XML and a 10 MB PDF, against a plain
// base64 encoding of the same 20 MB by an independent encoder, the floor of
// this wire format. Prints the best of several rounds of each.

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "api/dorvel.h"
#include "api/wire.h"

namespace {

std::string Filler(std::size_t n, std::uint32_t seed) {
  std::string s(n, '\0');
  std::uint32_t x = seed;
  for (auto& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

template <class F>
double BestSeconds(int rounds, F&& f) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    best = std::min(best, d.count());
  }
  return best;
}

}  // namespace

int main() {
  constexpr std::size_t kMB = 1000 * 1000;
  novu::api::AddPayload p;
  p.Name = "Factura-A-000123";
  p.XmlB64 = Filler(10 * kMB, 1);
  p.PdfB64 = Filler(10 * kMB, 2);
  const std::string both = p.XmlB64 + *p.PdfB64;

  std::size_t sink = 0;
  const double encode = BestSeconds(15, [&] { sink += novu::api::wire::EncodeAdd(p).size(); });
  const double plain = BestSeconds(15, [&] {
    std::string out(4 * ((both.size() + 2) / 3) + 1, '\0');
    sink += static_cast<std::size_t>(EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(out.data()),
        reinterpret_cast<const unsigned char*>(both.data()), static_cast<int>(both.size())));
  });
  std::printf("encode_ms=%.2f base64_ms=%.2f ratio=%.2f sink=%zu\n", encode * 1e3, plain * 1e3,
              encode / plain, sink % 10);
  return 0;
}
