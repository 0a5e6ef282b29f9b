#pragma once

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

}  // namespace novu::cli
