#pragma once

#include <string>

namespace novu::engine {

// "%v" of a double: shortest text that reads back the same; exponent form
// from 1e+06 (and below 1e-04), no decimal point for whole values.
std::string FormatV(double value);
// "%6.2f"
std::string Format62(double value);

}  // namespace novu::engine
