#include "engine/run_summary.h"

namespace novu::engine {

namespace {

struct Counted {
  files::RowOutcome outcome;
  const char* words;
};

// In the order the summary names them. Rows still pending after a run are
// none of a run's outcomes and are not named.
constexpr Counted kCounted[] = {
    {files::RowOutcome::kUploaded, "subidos"},
    {files::RowOutcome::kFailed, "con error"},
    {files::RowOutcome::kNoOwner, "sin cuenta"},
    {files::RowOutcome::kNotCfdi, "no son CFDI"},
    {files::RowOutcome::kAlreadyUploaded, "ya subidos"},
    {files::RowOutcome::kDuplicate, "duplicados"},
    {files::RowOutcome::kNotStarted, "no iniciados"},
};

constexpr char kSeparator[] = " \u00B7 ";

}  // namespace

OutcomeCounts CountOutcomes(const files::FileList& rows) {
  OutcomeCounts counts;
  for (const files::FileDataPtr& row : rows) ++counts[row->Outcome()];
  return counts;
}

std::string SummaryText(const OutcomeCounts& counts) {
  std::string text;
  for (const Counted& c : kCounted) {
    const std::size_t n = counts[c.outcome];
    if (n == 0 && c.outcome != files::RowOutcome::kUploaded) continue;
    if (!text.empty()) text += kSeparator;
    text += std::to_string(n) + " " + c.words;
  }
  return text;
}

std::string RunEndText(const std::string& stopReason, const OutcomeCounts& counts) {
  if (stopReason.empty()) return SummaryText(counts);
  return stopReason + kSeparator + SummaryText(counts);
}

files::FileList FailedRows(const files::FileList& rows) {
  files::FileList failed;
  for (const files::FileDataPtr& row : rows) {
    if (row->Outcome() == files::RowOutcome::kFailed) failed.push_back(row);
  }
  return failed;
}

}  // namespace novu::engine
