// dorvel-cli's progress line: it must fit the terminal so that a carriage
// return redraws it, and show rows handled like the window's bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cli/progress_line.h"

using novu::cli::ProgressLine;
using novu::cli::ProgressState;

namespace {

// Texts of fixed length, 37, 16 and 57 characters, so the tests can work out where a line is cut.
// With a full bar and "2000/2000" the line takes 158 columns.
ProgressState LargeRun(int value, int max) {
  ProgressState s;
  s.value = value;
  s.max = max;
  s.processed = "99999 XML Procesados de 99999 Totales";
  s.elapsed = "9999.99 Segundos";
  s.totals = "99999 CFDI's / 9999.99 MB Subidos    -   99999.99 Kb/Seg ";
  return s;
}

// The bar with both brackets. Without a ']' find gives npos, npos + 1 wraps to 0, and the result
// is empty, so the size checks fail.
std::string Bar(const std::string& line) { return line.substr(0, line.find(']') + 1); }

}  // namespace

TEST(ProgressLine, FitsEveryTerminalWidth) {
  for (int columns : {200, 120, 80, 60, 40, 20, 12, 4, 1}) {
    SCOPED_TRACE(columns);
    const std::string line = ProgressLine(LargeRun(1234, 2000), columns);
    // One column stays free, and the bound is never under 1: 80 columns allow 79 characters, 1
    // column allows 1.
    EXPECT_LE(line.size(), static_cast<size_t>(std::max(columns - 1, 1)));
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
  }
}

TEST(ProgressLine, WideTerminalShowsEverything) {
  const ProgressState s = LargeRun(2000, 2000);
  const std::string line = ProgressLine(s, 200);
  EXPECT_EQ(Bar(line), "[" + std::string(30, '#') + "]");
  // The leading "] " ties the count to the bar's end, and two blanks part each text from the next.
  EXPECT_NE(line.find("] 2000/2000  " + s.processed + "  " + s.elapsed + "  " + s.totals),
            std::string::npos)
      << line;
}

TEST(ProgressLine, NarrowTerminalNarrowsTheBarThenCutsTheTexts) {
  const std::string line = ProgressLine(LargeRun(1000, 2000), 120);
  // Even with the 12-character bar the line would need 138, so it is cut to exactly 119: 81 up to
  // the last text, 35 of that text, then the dots.
  EXPECT_EQ(line.size(), 119u);
  EXPECT_EQ(line.substr(line.size() - 3), "...");
  const std::string bar = Bar(line);
  EXPECT_EQ(bar.size(), 12u) << "bar narrowed to its least before cutting texts: " << line;
  EXPECT_EQ(std::count(bar.begin(), bar.end(), '#'), 5);
  EXPECT_NE(line.find("1000/2000  99999 XML Procesados de 99999 Totales  9999.99 Segundos  "),
            std::string::npos);
}

TEST(ProgressLine, CountIsRowsHandledAndNeverPastTheEnd) {
  struct Case {
    int value, max;
    const char* count;
    int filled;  // of 30
  } cases[] = {
      {0, 2, " 0/2", 0},  {1, 2, " 1/2", 15}, {2, 2, " 2/2", 30},
      {7, 2, " 2/2", 30}, {-1, 5, " 0/5", 0}, {0, 0, " 0/0", 0},
  };
  // Values outside 0..max are clamped, so 7 of 2 reads 2/2 and -1 of 5 reads 0/5. A max of 0 must
  // give an empty bar.
  for (const Case& c : cases) {
    ProgressState s;
    s.value = c.value;
    s.max = c.max;
    const std::string line = ProgressLine(s, 100);
    SCOPED_TRACE(line);
    const std::string bar = Bar(line);
    EXPECT_EQ(bar.size(), 32u);
    EXPECT_EQ(std::count(bar.begin(), bar.end(), '#'), c.filled);
    // The texts are unset here, so nothing may follow the count, not even separating blanks.
    EXPECT_EQ(line.substr(bar.size()), c.count);
  }
}

TEST(ProgressLine, UnknownWidthIsTakenAsEighty) {
  EXPECT_EQ(ProgressLine(LargeRun(3, 9), 0), ProgressLine(LargeRun(3, 9), 80));
  // The size pins the width itself, since equality alone would also hold if both calls were wrong
  // alike.
  EXPECT_EQ(ProgressLine(LargeRun(3, 9), 0).size(), 79u);
}

// Each draw replaces the last in place: with ESC[K where the terminal acts on
// it, otherwise with blanks over whatever the longer earlier line left.
TEST(ProgressLine, RedrawClearsWhatTheEarlierLineLeft) {
  struct Step {
    std::string line, withControls, withBlanks;
  } steps[] = {
      {"[##..] 2/4", "\r[##..] 2/4\x1b[K", "\r[##..] 2/4"},
      {"[###.] 3/4", "\r[###.] 3/4\x1b[K", "\r[###.] 3/4"},
      {"[#...]", "\r[#...]\x1b[K", "\r[#...]    "},
      // Columns are characters: "ñ" takes one, though it is two bytes.
      {"a\xC3\xB1o 1", "\ra\xC3\xB1o 1\x1b[K", "\ra\xC3\xB1o 1 "},
      {"ab", "\rab\x1b[K", "\rab   "},
      {"", "\r\x1b[K", "\r  "},
      {"[####] 4/4 listo", "\r[####] 4/4 listo\x1b[K", "\r[####] 4/4 listo"},
  };
  // Redraw keeps the width of its last line in the counter passed to it, so each mode needs its
  // own and the steps depend on their order: "[#...]" takes 6 columns after 10, hence four blanks.
  std::size_t withControls = 0, withBlanks = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.line);
    EXPECT_EQ(novu::cli::Redraw(s.line, true, withControls), s.withControls);
    EXPECT_EQ(novu::cli::Redraw(s.line, false, withBlanks), s.withBlanks);
  }
}
