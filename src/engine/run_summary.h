#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "engine/row.h"

namespace novu::engine {

// How many rows of a run ended in each outcome.
class OutcomeCounts {
 public:
  std::size_t& operator[](RowOutcome o) { return counts_[static_cast<std::size_t>(o)]; }
  std::size_t operator[](RowOutcome o) const { return counts_[static_cast<std::size_t>(o)]; }

 private:
  std::array<std::size_t, 256> counts_{};  // by the outcome's value: every one fits
};

// Counts the outcomes of `rows` as they stand now.
OutcomeCounts CountOutcomes(const FileList& rows);

// What a run came to, in the words of whoever reads the window's status:
// "n subidos · n con error · n sin cuenta · n no son CFDI · n ya subidos ·
// n duplicados · n no iniciados", counts of 0 left out except the uploaded
// one.
std::string SummaryText(const OutcomeCounts& counts);

// The summary after why a run ended before its last row ("Cancelado"), when
// it did; the summary alone otherwise.
std::string RunEndText(const std::string& stopReason, const OutcomeCounts& counts);

// The failed rows of `rows`, in their order: what "Reintentar fallidos" runs
// over.
FileList FailedRows(const FileList& rows);

}  // namespace novu::engine
