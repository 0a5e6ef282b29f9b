#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/error.h"

namespace novu::files {

// Told of each candidate XML file the scan finds, in visiting order: its
// path (below the root, in the root's cleaned form) and its size in KB. The
// engine makes a row of each as it comes, so that no list of them is built
// twice.
using FoundFile = std::function<void(std::string path, std::int64_t sizeKb)>;

// Visits the candidate XML files below rootpath, telling `found` of each. On a
// failure the walk ends there: the files found before it were told, and the
// failure's error is returned. rootpath itself is followed when it is a link
// (a symbolic link, or a junction on Windows); links below it are not. Empty
// files named .xml are no candidates (an interrupted download leaves them),
// but they are counted, so that none vanishes without a word.
struct ScanResult {
  Error err;
  std::size_t emptyXml = 0;  // files named .xml of no bytes, left out
};
ScanResult GetFiles(const std::string& rootpath, const FoundFile& found);

}  // namespace novu::files
