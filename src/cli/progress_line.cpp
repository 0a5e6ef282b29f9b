#include "cli/progress_line.h"

#include <algorithm>

namespace novu::cli {

namespace {

// Counts code points: the texts are UTF-8 and each character takes a column.
std::size_t Columns(const std::string& s) {
  return static_cast<std::size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first `columns` characters of `s`, ending in "..." when cut.
std::string Elide(const std::string& s, std::size_t columns) {
  if (Columns(s) <= columns) return s;
  if (columns < 3) return std::string(columns, '.');
  const std::size_t keep = columns - 3;
  std::size_t i = 0, seen = 0;
  // Stops at the first byte of the character after the kept ones, so no multi-byte character is
  // split. "abcdef" in 5 columns keeps 2 and gives "ab...".
  while (i < s.size()) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (seen == keep) break;
      ++seen;
    }
    ++i;
  }
  return s.substr(0, i) + "...";
}

}  // namespace

std::string ProgressLine(const ProgressState& state, int columns) {
  if (columns <= 0) columns = 80;
  const std::size_t room = static_cast<std::size_t>(std::max(columns - 1, 1));
  const int max = std::max(state.max, 0);
  const int shown = std::clamp(state.value, 0, max);
  // Built by appending: GCC 12's optimizer sees an overlap that cannot happen
  // in `"literal" + std::string` and warns of it in Release builds.
  std::string count = " ";
  count.append(std::to_string(shown)).append("/").append(std::to_string(max));

  std::string texts;
  for (const std::string* t : {&state.processed, &state.elapsed, &state.totals}) {
    if (t->empty()) continue;
    if (!texts.empty()) texts += "  ";
    texts += *t;
  }
  if (!texts.empty()) texts.insert(0, "  ");

  // The bar takes up to 30 columns, and gives them up for the texts down to 10.
  const std::size_t fixed = 2 + Columns(count);  // brackets and count
  std::size_t bar = 30;
  if (fixed + bar + Columns(texts) > room) {
    const std::size_t left = room > fixed + Columns(texts) ? room - fixed - Columns(texts) : 0;
    bar = std::max<std::size_t>(left, 10);
  }
  if (fixed + bar > room) bar = room > fixed ? room - fixed : 0;

  const std::size_t filled =
      max > 0 ? static_cast<std::size_t>(shown) * bar / static_cast<std::size_t>(max) : 0;
  std::string line = "[";
  line.append(filled, '#').append(bar - filled, '.').append("]").append(count);
  if (Columns(line) >= room) return Elide(line, room);
  return line + Elide(texts, room - Columns(line));
}

std::string Redraw(const std::string& line, bool controls, std::size_t& drawnColumns) {
  const std::size_t columns = Columns(line);
  std::string out = "\r" + line;
  if (controls) {
    out += "\x1b[K";
  } else if (drawnColumns > columns) {
    out.append(drawnColumns - columns, ' ');
  }
  drawnColumns = columns;
  return out;
}

}  // namespace novu::cli
