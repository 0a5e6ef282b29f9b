// Path cleaning and joining.
//   - a cleaned path is a fixed point of cleaning;
//   - joining a clean folder and an entry name gives a clean path, the one
//     that cleaning the two put together gives;
//   - the extension is a suffix of the last element that starts with ".".
// The input is split at its first NUL byte into a path and an entry name.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/paths.h"
#include "fuzz_common.h"

using namespace novu;
using namespace novu::files;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = in.find('\0');
  const std::string_view path = in.substr(0, nul);
  const std::string_view name =
      nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);

  const std::string clean = CleanPath(path);
  fuzz::Check(!clean.empty(), "a cleaned path is never empty");
  fuzz::Check(CleanPath(clean) == clean, "cleaning is idempotent", clean);
  fuzz::Check(clean.find("//") == std::string::npos, "no doubled separators", clean);
  fuzz::Check(clean == "/" || clean.back() != '/', "no trailing separator", clean);
  fuzz::Check((clean.front() == '/') == (!path.empty() && path.front() == '/'), "rootedness kept",
              clean);

  // Names as a folder listing gives them: no separator, not "." or "..".
  if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
      name.find('\0') == std::string_view::npos) {
    const std::string joined = JoinPath(clean, name);
    fuzz::Check(CleanPath(joined) == joined, "a joined path is clean", joined);
    fuzz::Check(joined == CleanPath(clean + "/" + std::string(name)), "joining is cleaning the two",
                joined);
  }

  const std::string_view ext = Extension(path);
  if (!ext.empty()) {
    fuzz::Check(ext.front() == '.' && path.ends_with(ext), "extension is a suffix from a dot", ext);
    fuzz::Check(ext.find('/') == std::string_view::npos, "extension stays in the last element",
                ext);
    fuzz::Check(ext.find('.', 1) == std::string_view::npos, "extension starts at the last dot",
                ext);
  }
  return 0;
}
