// The settings file parser.
//   - nothing reads out of bounds;
//   - settings that parse, written back, parse to the same entries, and that
//     text is written back byte for byte the same (a fixed point).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_common.h"
#include "shell/settings.h"

using namespace novu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  shell::Settings s;
  if (s.Parse(text)) return 0;
  const std::string written = s.Text();
  shell::Settings back;
  const Error err = back.Parse(written);
  fuzz::Check(!err, "written settings parse", err.Text() + "\n" + written);
  fuzz::Check(back.Entries().size() == s.Entries().size(), "written settings keep every entry",
              written);
  for (const auto& [key, entry] : s.Entries()) {
    const auto it = back.Entries().find(key);
    fuzz::Check(it != back.Entries().end(), "written settings keep every key", key);
    fuzz::Check(it->second.value == entry.value && it->second.date == entry.date,
                "written settings keep value and stamp", key);
  }
  fuzz::Check(back.Text() == written, "written settings are a fixed point", written);
  return 0;
}
