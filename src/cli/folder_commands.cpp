// dorvel-cli scan DIR / inspect FILE...: one compact JSON object per line.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "common/text.h"
#include "files/files.h"

namespace novu::cli {
namespace {

// Output goes through one large buffer: a scan prints tens of thousands of
// lines and a flush per line would cost more than the walk itself.
class Output {
 public:
  Output() { buf_.reserve(kFlushAt + 4096); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { Flush(); }

  std::string& Line() { return buf_; }
  void EndLine() {
    buf_ += '\n';
    if (buf_.size() >= kFlushAt) Flush();
  }
  bool Flush() {
    if (!buf_.empty()) {
      std::fwrite(buf_.data(), 1, buf_.size(), stdout);
      buf_.clear();
    }
    if (!OutputWritten()) ok_ = false;
    return ok_;
  }

 private:
  static constexpr std::size_t kFlushAt = 1 << 20;
  std::string buf_;
  bool ok_ = true;
};

// A JSON string; bytes that are not valid UTF-8 become U+FFFD.
void AppendString(std::string& out, std::string_view s) { text::AppendJsonString(out, s); }

}  // namespace

int RunScan(const std::vector<std::string>& args) {
  if (args.size() != 1) return UsageError("scan takes exactly one folder");
  files::ScanResult scan = files::GetFiles(args[0]);
  // Rows in the order the file table shows them.
  std::stable_sort(scan.list.begin(), scan.list.end(),
                   [](const files::FileDataPtr& a, const files::FileDataPtr& b) { return a->Path < b->Path; });
  Output out;
  for (const files::FileDataPtr& row : scan.list) {
    std::string& line = out.Line();
    line += "{\"path\":";
    AppendString(line, row->Path);
    line += ",\"size\":";
    line += std::to_string(row->Size);
    line += '}';
    out.EndLine();
  }
  const bool written = out.Flush();
  if (scan.err) std::fprintf(stderr, "%s\n", scan.err.Text().c_str());
  if (!written) return OutputError(1);
  return scan.err ? 1 : 0;
}

int RunInspect(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError("inspect takes one or more files");
  Output out;
  bool allIdentified = true;
  for (const std::string& path : args) {
    files::LoadResult loaded = files::GetFile(path);
    Error err = std::move(loaded.err);
    files::File& file = loaded.file;
    if (!err) err = file.ValidateCFDI();
    if (err) allIdentified = false;

    std::string& line = out.Line();
    line += "{\"path\":";
    AppendString(line, path);
    line += ",\"name\":";
    AppendString(line, file.Name);
    line += file.Pdf ? ",\"pdf\":true" : ",\"pdf\":false";
    line += ",\"version\":";
    AppendString(line, file.Version);
    line += ",\"emisor\":";
    AppendString(line, file.Emisor);
    line += ",\"receptor\":";
    AppendString(line, file.Receptor);
    line += ",\"error\":";
    if (err) {
      AppendString(line, err.Text());
    } else {
      line += "null";
    }
    line += '}';
    out.EndLine();
  }
  if (!out.Flush()) return OutputError(1);
  return allIdentified ? 0 : 1;
}

}  // namespace novu::cli
