#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"

namespace novu::files {

// A candidate XML file as the scan found it; the engine makes a row of it.
struct FoundFile {
  std::string Path;   // below the root, in the root's cleaned form
  std::int64_t Size;  // KB
};

// Candidate XML files below rootpath, in visiting order. On a failure, the files
// found before it and the failure's error. rootpath itself is followed when it
// is a link (a symbolic link, or a junction on Windows); links below it are
// not. Empty files named .xml are no candidates (an interrupted download leaves
// them), but they are counted, so that none vanishes without a word.
struct ScanResult : Result<std::vector<FoundFile>> {
  std::size_t emptyXml = 0;  // files named .xml of no bytes, left out
};
ScanResult GetFiles(const std::string& rootpath);

}  // namespace novu::files
