#pragma once

#include <cstddef>
#include <string>

namespace novu::cli {

// What the command line's progress line shows: rows handled of the run's
// rows (the window's bar), then the run's processed, elapsed and totals texts.
struct ProgressState {
  int value = 0;
  int max = 0;
  std::string processed, elapsed, totals;
};

// The progress line for a terminal `columns` wide: at most columns - 1
// characters, so that it never wraps and a carriage return redraws it in
// place. The bar narrows first, then the texts are cut with "...".
// `columns` of 0 (unknown) is taken as 80.
std::string ProgressLine(const ProgressState& state, int columns);

// What to write to put `line` in place of the line drawn before, which was
// `drawnColumns` characters wide (then set to this line's width): a carriage
// return, the line, and then, where the terminal acts on control sequences
// (`controls`), ESC[K to clear what is left of the earlier line; otherwise
// blanks over it.
std::string Redraw(const std::string& line, bool controls, std::size_t& drawnColumns);

}  // namespace novu::cli
