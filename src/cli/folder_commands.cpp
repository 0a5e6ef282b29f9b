// dorvel-cli scan DIR / inspect FILE...: one compact JSON object per line.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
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
      if (std::fwrite(buf_.data(), 1, buf_.size(), stdout) != buf_.size()) ok_ = false;
      buf_.clear();
    }
    if (std::fflush(stdout) != 0) ok_ = false;
    return ok_;
  }

 private:
  static constexpr std::size_t kFlushAt = 1 << 20;
  std::string buf_;
  bool ok_ = true;
};

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte there does
// not start one.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  }
  return len;
}

// A JSON string; bytes that are not valid UTF-8 become U+FFFD.
void AppendString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t len = Utf8SequenceLength(s, i);
      if (len == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(s.data() + i, len);
        i += len;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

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
  if (scan.err) {
    std::fprintf(stderr, "%s\n", scan.err.Text().c_str());
    return 1;
  }
  if (!written) {
    std::fputs("dorvel-cli: cannot write the output\n", stderr);
    return 1;
  }
  return 0;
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
  if (!out.Flush()) {
    std::fputs("dorvel-cli: cannot write the output\n", stderr);
    return 1;
  }
  return allIdentified ? 0 : 1;
}

}  // namespace novu::cli
