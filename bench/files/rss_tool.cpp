// Peak resident memory of identifying one large CFDI.
//   bench_files_rss generate FILE MB [4.0]   writes an invoice of about MB megabytes,
//                                            a 3.3 or the same content as a 4.0
//   bench_files_rss generate-empty FILE MB   the degenerate one: nothing but empty
//                                            <cfdi:Concepto/> elements, the most
//                                            elements a megabyte can hold
//   bench_files_rss identify FILE            loads and identifies it, prints the peak
// The two steps run as separate processes so that generating leaves no trace
// in the measured peak.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/identify.h"
#include "files/load.h"
#include "synthetic_invoice.h"

namespace {

int Generate(const char* path, double mb, const std::string& version) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) {
    std::perror(path);
    return 1;
  }
  const auto target = static_cast<long>(mb * 1024 * 1024);
  const auto put = [&](const std::string& text) {
    return static_cast<long>(std::fwrite(text.data(), 1, text.size(), f));
  };
  long written = put(novu::bench::InvoiceHead(version));
  long n = 0;
  while (written < target) written += put(novu::bench::InvoiceConcepto(++n));
  written += put(novu::bench::InvoiceTail(n));
  if (std::fclose(f) != 0) {
    std::perror(path);
    return 1;
  }
  std::printf("%s: %.1f MB, %ld Concepto\n", path, static_cast<double>(written) / (1024 * 1024), n);
  return 0;
}

// Same scheme as Generate, but with minimal elements written in large blocks, which saves a
// formatted write for each of them.
int GenerateEmpty(const char* path, double mb) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) {
    std::perror(path);
    return 1;
  }
  const auto target = static_cast<long>(mb * 1024 * 1024);
  long written =
      std::fprintf(f,
                   "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\">"
                   "<cfdi:Emisor Rfc=\"AAA010101AAA\"/><cfdi:Receptor Rfc=\"XAXX010101000\"/>"
                   "<cfdi:Conceptos>");
  // Each element is 16 bytes, so a chunk holds 4096 of them in 65,536 bytes.
  static const std::string kChunk = [] {
    std::string c;
    for (int i = 0; i < 4096; ++i) c += "<cfdi:Concepto/>";
    return c;
  }();
  long n = 0;
  // Whole chunks only: a 1 MB target takes 16 chunks, or 65,536 elements, and the overshoot stays
  // under one chunk plus the closing tags.
  while (written < target) {
    written += static_cast<long>(std::fwrite(kChunk.data(), 1, kChunk.size(), f));
    n += 4096;
  }
  written += std::fprintf(f, "</cfdi:Conceptos></cfdi:Comprobante>");
  if (std::fclose(f) != 0) {
    std::perror(path);
    return 1;
  }
  std::printf("%s: %.1f MB, %ld empty Concepto\n", path,
              static_cast<double>(written) / (1024 * 1024), n);
  return 0;
}

// Meant to run once per process, because the peak it reads covers everything the process has done
// so far.
int Identify(const char* path) {
  novu::files::LoadResult loaded = novu::files::GetFile(path);
  if (loaded.err) {
    std::fprintf(stderr, "%s\n", loaded.err.Text().c_str());
    return 1;
  }
  // This length is the divisor of the ratio, so the ratio tells how many times the document's own
  // size was resident.
  const double size = static_cast<double>(loaded.value.Xml.size());
  // An Error converts to true when it holds a failure, so the block runs only if validation
  // failed.
  if (novu::Error err = loaded.value.ValidateCFDI()) {
    std::fprintf(stderr, "%s\n", err.Text().c_str());
    return 1;
  }
  rusage usage{};
  // ru_maxrss is a high-water mark that includes loading the file and the program itself. With a
  // small file that fixed share dominates the ratio, so only large files give a useful figure.
  getrusage(RUSAGE_SELF, &usage);
  const double peak = static_cast<double>(usage.ru_maxrss) * 1024;  // KB on Linux
  const double ratio = peak / size;
  std::printf(
      "memory: identifying a %.1f MB CFDI %s (%s -> %s) peaked at %.1f MB resident; "
      "ratio %.2f (target < 3.00) %s\n",
      size / (1024 * 1024), loaded.value.Version.c_str(), loaded.value.Emisor.c_str(),
      loaded.value.Receptor.c_str(), peak / (1024 * 1024), ratio, ratio < 3.0 ? "OK" : "MISSED");
  // Missing the target still returns 0; a caller has to read the printed verdict.
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "generate")
    return Generate(argv[2], std::atof(argv[3]), argc == 5 ? argv[4] : "3.3");
  if (argc == 4 && std::string(argv[1]) == "generate-empty")
    return GenerateEmpty(argv[2], std::atof(argv[3]));
  if (argc == 3 && std::string(argv[1]) == "identify") return Identify(argv[2]);
  std::fprintf(stderr,
               "usage: %s generate FILE MB [4.0] | generate-empty FILE MB | identify FILE\n",
               argv[0]);
  return 2;
}
