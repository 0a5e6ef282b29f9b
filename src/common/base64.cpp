/*
 * Converts between raw bytes and base64 text, three bytes to four digits at a time. Append sizes
 * its output with Length and then writes by pointer, so the two must agree exactly. Decode reads
 * digits through a table derived at compile time from the same alphabet that Append writes with.
 */
#include "common/base64.h"

#include <array>
#include <cstdint>

namespace novu::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> MakeTable() {
  // -1 marks bytes that are no digit. '=' is among them, which is how Decode rejects misplaced
  // padding.
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i)
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}

constexpr auto kTable = MakeTable();

}  // namespace

// Rounds up to whole groups: 0 bytes give 0, 1 gives 4 and 4 give 8.
std::size_t Length(std::size_t raw) { return (raw + 2) / 3 * 4; }

// Upload bodies carry whole documents: one resize, then a tight loop over
// three-byte groups.
void Append(std::string& out, std::string_view raw) {
  const std::size_t start = out.size();
  // May reallocate, so `raw` must not point into `out`.
  out.resize(start + Length(raw.size()));
  char* d = out.data() + start;
  const auto* s = reinterpret_cast<const unsigned char*>(raw.data());
  std::size_t n = raw.size();
  while (n >= 3) {
    const std::uint32_t v = (std::uint32_t{s[0]} << 16) | (std::uint32_t{s[1]} << 8) | s[2];
    d[0] = kAlphabet[v >> 18];
    d[1] = kAlphabet[(v >> 12) & 63];
    d[2] = kAlphabet[(v >> 6) & 63];
    d[3] = kAlphabet[v & 63];
    s += 3;
    d += 4;
    n -= 3;
  }
  if (n > 0) {
    // Missing bytes count as zero bits. "M" (0x4D) yields digits 19 and 16, then padding: "TQ==".
    const std::uint32_t v = (std::uint32_t{s[0]} << 16) | (n > 1 ? std::uint32_t{s[1]} << 8 : 0);
    d[0] = kAlphabet[v >> 18];
    d[1] = kAlphabet[(v >> 12) & 63];
    d[2] = n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    d[3] = '=';
  }
}

std::optional<std::string> Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    std::uint32_t group = 0;
    for (size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (c == '=' && last && j >= 2) {
        ++pad;
        // Padding still shifts, so the real bytes land in the same positions as in a full group.
        group <<= 6;
        continue;
      }
      const int v = kTable[static_cast<unsigned char>(c)];
      if (v < 0 || pad > 0) return std::nullopt;  // a digit after padding is no base64
      group = (group << 6) | static_cast<std::uint32_t>(v);
    }
    out += static_cast<char>((group >> 16) & 0xFF);
    // Each '=' stands for one byte less: "TQ==" has pad 2 and gives one byte.
    if (pad < 2) out += static_cast<char>((group >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(group & 0xFF);
  }
  return out;
}

}  // namespace novu::base64
