#pragma once

#include <string>

namespace novu::engine {

// A run's totals at one moment: what its status texts are made of.
struct RunTotals {
  double totalcfdis = 0;   // successful uploads (one per file and account)
  double totaltamano = 0;  // KB uploaded
  double seconds = 0;      // since the run's start
  int totalxml = 0;        // rows of the run
  int duplicates = 0;      // rows left out as the same CFDI as an earlier row of the run
};

// The status texts of an upload run, written here and nowhere else. Whoever
// needs to know how wide they get formats the largest values through them.

// "n CFDI's / m MB Subidos    -   r Kb/Seg ": uploads, megabytes, and the
// kilobytes per second since the run's start.
std::string UploadTotalsText(double uploads, double megabytes, double kbPerSecond);
std::string UploadTotalsText(const RunTotals& totals);
// "s Segundos"
std::string ElapsedText(double seconds);
// "n XML Procesados de m Totales": the uploads so far (not the files), of the
// run's rows.
std::string ProcessedText(double uploads, int rows);
std::string ProcessedText(const RunTotals& totals);
// The uploaded-totals text before any run (and after a reset): no rate yet.
std::string NoUploadsText();

// The shortest decimal text that reads back as the same double: whole values
// without a decimal point, the exponent form from 1e+06 on (and below 1e-04).
std::string ShortestDecimal(double value);
// Two decimals, right-aligned in at least six characters.
std::string TwoDecimalsWidth6(double value);

}  // namespace novu::engine
