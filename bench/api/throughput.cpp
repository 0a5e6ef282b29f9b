// 600 uploads of an 8 KB XML with a 60 KB PDF, six at a time.
//   bench_api_throughput run BASE CORREO PASS RFC
//     uploads them through the API client with six workers; prints the rate.
//   bench_api_throughput prepare BASE CORREO PASS RFC DIR
//     writes the same 600 request bodies and a curl config posting them with
//     the same headers, for comparison with curl's own parallel transfers.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "api/dorvel.h"
#include "api/wire.h"

namespace {

constexpr int kUploads = 600;
constexpr int kParallel = 6;

// Everything derives from i, so run and prepare build identical bodies for the same index. Both
// B64 fields are filled with raw text and bytes here.
novu::api::AddPayload Payload(int i) {
  novu::api::AddPayload p;
  char name[32];
  std::snprintf(name, sizeof name, "bench-%03d", i);
  p.Name = name;
  p.XmlB64 =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cfdi:Comprobante Version=\"3.3\" Folio=\"" +
      std::to_string(i) + "\">";
  while (p.XmlB64.size() < 8 * 1024 - 20) p.XmlB64 += "<cfdi:Concepto Importe=\"100.00\"/>";
  // Cuts whatever the last repeated element added past 8,172 bytes; the 19-byte end tag then makes
  // each XML 8,191 bytes, however many digits i has.
  p.XmlB64.resize(8 * 1024 - 20, ' ');
  p.XmlB64 += "</cfdi:Comprobante>";
  std::string pdf = "%PDF-1.4\n";
  // A seed per upload gives each PDF different bytes. The top byte of x is taken because the low
  // bits of such a generator repeat after short periods.
  std::uint32_t x = static_cast<std::uint32_t>(i) + 1;
  while (pdf.size() < 60 * 1024) {
    x = x * 1664525u + 1013904223u;
    pdf += static_cast<char>(x >> 24);
  }
  p.PdfB64 = std::move(pdf);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // argc counts the program name, so run needs four values after the mode and prepare a fifth,
  // DIR. Checked before argv[2] and later are read.
  if (!((mode == "run" && argc == 6) || (mode == "prepare" && argc == 7))) {
    std::fprintf(stderr, "usage: %s run|prepare BASE CORREO PASS RFC [DIR]\n", argv[0]);
    return 2;
  }
  const std::string base = argv[2], rfc = argv[5];
  novu::api::Client client(base);
  // Prepare logs in too, since its config carries the session's token.
  const auto login = client.Login({argv[3], argv[4]});
  if (login.err) {
    std::fprintf(stderr, "login: %s\n", login.err.Text().c_str());
    return 1;
  }

  if (mode == "prepare") {
    const std::string dir = argv[6];
    std::ofstream cfg(dir + "/curl.cfg");
    for (int i = 0; i < kUploads; ++i) {
      const std::string file = dir + "/body-" + std::to_string(i) + ".json";
      std::ofstream(file, std::ios::binary) << novu::api::wire::EncodeAdd(Payload(i));
      cfg << "url = \"" << base << "/api/dorvel/v4/cfdi\"\n"
          << "data-binary = \"@" << file << "\"\n"
          << "header = \"User-Agent: NOVU-Uploader/1.0\"\n"
          << "header = \"Accept: application/json\"\n"
          << "header = \"Cache-Control: no-cache\"\n"
          << "header = \"Content-Type: application/json\"\n"
          << "header = \"X-Rfc: " << rfc << "\"\n"
          << "header = \"X-Token: " << client.Token() << "\"\n"
          << "header = \"Accept-Encoding: gzip\"\n"
          << "output = \"/dev/null\"\n"
          << "write-out = \"%{http_code}\\n\"\n";
      // In a curl config, next starts a new transfer with its options reset, hence the headers
      // repeated per body; 600 transfers take 599 separators.
      if (i + 1 < kUploads) cfg << "next\n";
    }
    return cfg ? 0 : 1;
  }

  std::vector<novu::api::AddPayload> payloads;
  payloads.reserve(kUploads);
  // Built before the clock starts, so generating some 42 MB is not timed; the workers only read
  // them.
  for (int i = 0; i < kUploads; ++i) payloads.push_back(Payload(i));

  std::atomic<int> next{0}, failures{0};
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int w = 0; w < kParallel; ++w) {
    workers.emplace_back([&] {
      // The atomic next++ hands each index to one worker. Each worker stops on its first index
      // past the end, leaving next at 606.
      for (int i; (i = next++) < kUploads;) {
        const auto r = client.AddCfdi(rfc, payloads[static_cast<std::size_t>(i)]);
        if (r.err || !r.value.Error.empty()) {
          // The old count is 0 for one failure only, so a single message is printed while all are
          // counted.
          if (failures++ == 0)
            std::fprintf(stderr, "upload: %s%s\n", r.err.Text().c_str(), r.value.Error.c_str());
        }
      }
    });
  }
  // Joining first makes the time cover the slowest worker and keeps the captured locals alive
  // until all are done.
  for (auto& t : workers) t.join();
  const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
  std::printf("uploads=%d failures=%d seconds=%.3f per_second=%.1f\n", kUploads, failures.load(),
              d.count(), kUploads / d.count());
  return failures == 0 ? 0 : 1;
}
