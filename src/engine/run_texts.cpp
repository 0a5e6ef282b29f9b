/*
 * Formats a run's totals into status texts. The overloads taking RunTotals derive the megabytes
 * and the rate and pass them to the plain ones, which build on two number formatters: shortest
 * form for counts, two padded decimals for measures. Numbers go through to_chars, so the locale
 * never changes the decimal point.
 */
#include "engine/run_texts.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace novu::engine {

namespace {

std::string NonFinite(double value) {
  if (std::isnan(value)) return "NaN";
  return value > 0 ? "+Inf" : "-Inf";
}

}  // namespace

std::string ShortestDecimal(double value) {
  if (!std::isfinite(value)) return NonFinite(value);
  // The shortest digits that read back as the same double, in scientific
  // form ("d.ddde±XX"); laid out again below.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);

  std::string out;
  if (sci[0] == '-') {
    out += '-';
    sci.erase(0, 1);
  }
  const auto e = sci.find('e');
  const int exp = std::atoi(sci.c_str() + e + 1);
  std::string digits;
  for (size_t i = 0; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];

  // The exponent has at least two digits: 1234567 becomes "1.234567e+06".
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    const int mag = std::abs(exp);
    if (mag < 10) out += '0';
    out += std::to_string(mag);
  } else if (exp >= 0) {
    // Digits before the point: 1500 has digits "15" and whole 4, so two zeros are added; 12.5 has
    // "125" and whole 2, giving "12.5".
    const size_t whole = static_cast<size_t>(exp) + 1;
    if (digits.size() <= whole) {
      out += digits;
      out.append(whole - digits.size(), '0');
    } else {
      out.append(digits, 0, whole);
      out += '.';
      out.append(digits, whole);
    }
  } else {
    out += "0.";
    // 0.00025 is 2.5e-04, so three zeros precede "25".
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
  }
  return out;
}

std::string TwoDecimalsWidth6(double value) {
  std::string text;
  if (std::isfinite(value)) {
    char buf[512];  // room for the largest doubles in fixed form
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    text.assign(buf, res.ptr);
  } else {
    text = NonFinite(value);
  }
  // Pads only: 3.5 becomes "  3.50", and longer texts are never cut.
  if (text.size() < 6) text.insert(0, 6 - text.size(), ' ');
  return text;
}

std::string UploadTotalsText(double uploads, double megabytes, double kbPerSecond) {
  return ShortestDecimal(uploads) + " CFDI's / " + TwoDecimalsWidth6(megabytes) +
         " MB Subidos    -   " + TwoDecimalsWidth6(kbPerSecond) + " Kb/Seg ";
}

std::string UploadTotalsText(const RunTotals& totals) {
  // Sizes are in KB, hence the division by 1024 for megabytes.
  return UploadTotalsText(totals.totalcfdis, totals.totaltamano / 1024,
                          totals.totaltamano / totals.seconds);
}

std::string ElapsedText(double seconds) { return TwoDecimalsWidth6(seconds) + " Segundos"; }

std::string ProcessedText(double uploads, int rows) {
  return ShortestDecimal(uploads) + " XML Procesados de " + std::to_string(rows) + " Totales";
}

std::string ProcessedText(const RunTotals& totals) {
  return ProcessedText(totals.totalcfdis, totals.totalxml);
}

std::string NoUploadsText() { return ShortestDecimal(0) + " CFDI's / 0.00 MB Subidos"; }

}  // namespace novu::engine
