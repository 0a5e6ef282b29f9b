/*
 * Tallies how a run's rows ended and words the tally for the status line, optionally after the
 * reason the run stopped. It also picks out the failed rows as a new list that shares the same
 * records, so a change to a row shows in both lists.
 */
#include "engine/run_summary.h"

namespace novu::engine {

namespace {

struct Counted {
  RowOutcome outcome;
  const char* words;
};

// In the order the summary names them. Rows still pending after a run are
// none of a run's outcomes and are not named.
constexpr Counted kCounted[] = {
    {RowOutcome::kUploaded, "subidos"},           {RowOutcome::kFailed, "con error"},
    {RowOutcome::kNoOwner, "sin cuenta"},         {RowOutcome::kNotCfdi, "no son CFDI"},
    {RowOutcome::kAlreadyUploaded, "ya subidos"}, {RowOutcome::kDuplicate, "duplicados"},
    {RowOutcome::kNotStarted, "no iniciados"},
};

constexpr char kSeparator[] = " \u00B7 ";

}  // namespace

OutcomeCounts CountOutcomes(const FileList& rows) {
  OutcomeCounts counts;
  // Each outcome is read once, atomically; while workers still write, the tally may mix earlier
  // and later moments.
  for (const FileDataPtr& row : rows) ++counts[row->Outcome()];
  return counts;
}

std::string SummaryText(const OutcomeCounts& counts) {
  std::string text;
  for (const Counted& c : kCounted) {
    const std::size_t n = counts[c.outcome];
    // Uploaded comes first in the table and is named even at zero, so the text is never empty: "0
    // subidos · 2 con error".
    if (n == 0 && c.outcome != RowOutcome::kUploaded) continue;
    if (!text.empty()) text += kSeparator;
    text += std::to_string(n) + " " + c.words;
  }
  return text;
}

std::string RunEndText(const std::string& stopReason, const OutcomeCounts& counts) {
  if (stopReason.empty()) return SummaryText(counts);
  return stopReason + kSeparator + SummaryText(counts);
}

FileList FailedRows(const FileList& rows) {
  FileList failed;
  for (const FileDataPtr& row : rows) {
    if (row->Outcome() == RowOutcome::kFailed) failed.push_back(row);
  }
  return failed;
}

}  // namespace novu::engine
