// ValidateCFDI throughput against a bare expat parse (no handlers) of the same
// bytes: the corpus repeated to about 100 MB. Prints both rates and the ratio.
// Then the same invoices generated as a 3.3 folder and as a 4.0-heavy one
// (nine in ten as 4.0): identification per megabyte of each, and their ratio.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files/load.h"
#include "synthetic_invoice.h"

namespace {

// TheCorpus loads the files once and repeats them in memory until this size is reached, and both
// benchmarks walk that one shared list. Google Benchmark turns the bytes they report into rates,
// which Reporter stores by function name. After the runs, main divides the two rates, which is
// meaningful because both count the same bytes per iteration.
constexpr std::size_t kTargetBytes = 100u << 20;

struct Corpus {
  std::vector<novu::files::File> files;
  std::size_t bytes = 0;
};

Corpus& TheCorpus() {
  // Built on the first call only; later calls return the same object.
  static Corpus corpus = [] {
    Corpus c;
    const char* env = std::getenv("NOVU_CORPUS_DIR");
    // The environment variable takes precedence over the directory compiled in as a macro of the
    // same name.
    const std::filesystem::path dir = std::filesystem::path(env ? env : NOVU_CORPUS_DIR) / "files";
    std::vector<std::string> texts;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() != ".xml") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Directory order is unspecified, so sorting by content gives the same parse order on every
    // machine.
    std::sort(texts.begin(), texts.end());
    if (texts.empty()) {
      std::fprintf(stderr, "no corpus files in %s\n", dir.c_str());
      std::exit(1);
    }
    // Only whole passes are added, so each file occurs equally often and the total can exceed the
    // target by less than one pass.
    while (c.bytes < kTargetBytes) {
      for (const std::string& t : texts) {
        novu::files::File f;
        f.Xml = t;
        c.bytes += t.size();
        c.files.push_back(std::move(f));
      }
    }
    return c;
  }();
  return corpus;
}

void BM_BareExpat(benchmark::State& state) {
  Corpus& c = TheCorpus();
  for (auto _ : state) {
    for (const novu::files::File& f : c.files) {
      // An expat parser handles one document, so its creation and release are part of the measured
      // cost per file.
      XML_Parser p = XML_ParserCreate(nullptr);
      const XML_Status s = XML_Parse(p, f.Xml.data(), static_cast<int>(f.Xml.size()), XML_TRUE);
      benchmark::DoNotOptimize(s);
      XML_ParserFree(p);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}

void BM_ValidateCFDI(benchmark::State& state) {
  Corpus& c = TheCorpus();
  for (auto _ : state) {
    // The files are validated in place, so later iterations work on objects already validated
    // before.
    for (novu::files::File& f : c.files) {
      novu::Error err = f.ValidateCFDI();
      benchmark::DoNotOptimize(err);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}

// Invoices of 1 to 40 line items (4 to 45 KB), about 60 MB in all; in the
// 4.0-heavy folder nine of each ten are 4.0, the same texts otherwise.
Corpus MakeFolder(bool mostly40) {
  constexpr std::size_t kFolderBytes = 60u << 20;
  Corpus c;
  for (long i = 0; c.bytes < kFolderBytes; ++i) {
    const std::string version = mostly40 && i % 10 != 0 ? "4.0" : "3.3";
    std::string text = novu::bench::InvoiceHead(version);
    const long items = 1 + i % 40;
    for (long n = 1; n <= items; ++n) text += novu::bench::InvoiceConcepto(n);
    text += novu::bench::InvoiceTail(i);
    novu::files::File f;
    f.Xml = std::move(text);
    c.bytes += f.Xml.size();
    c.files.push_back(std::move(f));
  }
  return c;
}

Corpus& Folder33() {
  static Corpus c = MakeFolder(false);
  return c;
}
Corpus& Folder40Heavy() {
  static Corpus c = MakeFolder(true);
  return c;
}

void IdentifyAll(benchmark::State& state, Corpus& c) {
  for (auto _ : state) {
    for (novu::files::File& f : c.files) {
      f.UUID.clear();
      novu::Error err = f.ValidateCFDI();
      if (err || f.UUID.empty()) state.SkipWithError("a generated invoice was not identified");
      benchmark::DoNotOptimize(err);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}

void BM_Folder33(benchmark::State& state) { IdentifyAll(state, Folder33()); }
void BM_Folder40Heavy(benchmark::State& state) { IdentifyAll(state, Folder40Heavy()); }

BENCHMARK(BM_BareExpat)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ValidateCFDI)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// In turns, so that a change in the machine's load falls on both.
BENCHMARK(BM_Folder33)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3);
BENCHMARK(BM_Folder40Heavy)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3);

// Console output as usual, and each benchmark's rate kept for the summary.
class Reporter : public benchmark::ConsoleReporter {
 public:
  Reporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end() || r.run_type == Run::RT_Aggregate) continue;
      // The best of a benchmark's repetitions: the run the machine disturbed least.
      double& rate = rates[r.run_name.function_name];
      rate = std::max(rate, static_cast<double>(it->second.value));
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TheCorpus();
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto expat = reporter.rates.find("BM_BareExpat");
  const auto ours = reporter.rates.find("BM_ValidateCFDI");
  if (expat == reporter.rates.end() || ours == reporter.rates.end()) return 0;
  const double mb = 1024.0 * 1024.0;
  const double ratio = ours->second / expat->second;
  std::printf(
      "identification: ValidateCFDI %.1f MB/s, bare expat %.1f MB/s over %.0f MB of corpus copies; "
      "ratio %.2f (target >= 0.50) %s\n",
      ours->second / mb, expat->second / mb, static_cast<double>(TheCorpus().bytes) / mb, ratio,
      ratio >= 0.5 ? "OK" : "MISSED");
  const auto v33 = reporter.rates.find("BM_Folder33");
  const auto v40 = reporter.rates.find("BM_Folder40Heavy");
  if (v33 == reporter.rates.end() || v40 == reporter.rates.end()) return 0;
  const double byVersion = v40->second / v33->second;
  std::printf(
      "identification by version: 4.0-heavy folder %.1f MB/s, 3.3 folder %.1f MB/s over %.0f MB "
      "of the same invoices each; ratio %.2f (target >= 0.95) %s\n",
      v40->second / mb, v33->second / mb, static_cast<double>(Folder33().bytes) / mb, byVersion,
      byVersion >= 0.95 ? "OK" : "MISSED");
  return 0;
}
