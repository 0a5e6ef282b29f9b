#pragma once

// Property checks shared by the fuzz targets. A failed property aborts, which
// libFuzzer reports as a crash with the input that caused it.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/text.h"

namespace novu::fuzz {

[[noreturn]] inline void Fail(const char* property, std::string_view detail) {
  std::fprintf(stderr, "property violated: %s\n%.*s\n", property, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

inline void Check(bool ok, const char* property, std::string_view detail = {}) {
  if (!ok) Fail(property, detail);
}

inline bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = text::Utf8SequenceLength(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace novu::fuzz
