// Peak resident memory of a process that uploads one CFDI of a 10 MB XML and
// a 10 MB PDF to the service at the given base address.
// Usage: bench_api_upload_rss BASE CORREO PASS RFC

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "api/dorvel.h"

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

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s BASE CORREO PASS RFC\n", argv[0]);
    return 2;
  }
  novu::api::Client client(argv[1]);
  const auto login = client.Login({argv[2], argv[3]});
  if (login.err) {
    std::fprintf(stderr, "login: %s\n", login.err.Text().c_str());
    return 1;
  }
  constexpr std::size_t kMB = 1000 * 1000;
  novu::api::AddPayload p;
  p.Name = "rss-probe";
  p.XmlB64 = Filler(10 * kMB, 3);
  p.PdfB64 = Filler(10 * kMB, 4);
  const long before = PeakKb();
  const auto r = client.AddCfdi(argv[4], p);
  if (r.err || !r.value.Error.empty()) {
    std::fprintf(stderr, "upload: %s%s\n", r.err.Text().c_str(), r.value.Error.c_str());
    return 1;
  }
  std::printf("input_mb=%.1f peak_before_upload_mb=%.1f peak_mb=%.1f\n",
              (p.XmlB64.size() + p.PdfB64->size()) / 1e6, before * 1024 / 1e6,
              PeakKb() * 1024 / 1e6);
  return 0;
}
