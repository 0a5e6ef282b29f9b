/*
 * Gives a test its own uniquely named folder below the system's temporary folder, and builds,
 * fills and finally deletes paths inside it. The constructor sets path_, which the other methods
 * depend on: Write and Mkdirs turn their relative names into full paths through operator/, and the
 * destructor removes the tree.
 */
#include "support/temp_folder.h"

#include <random>
#include <stdexcept>
#include <system_error>

#include "support/system.h"

namespace novu::testing {

TempFolder::TempFolder() {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const auto p = base / ("novu-test-" + std::to_string(random()));
    std::error_code ec;
    // An existing folder makes create_directory return false, so a name clash leaves path_ empty
    // and the loop draws another number.
    if (std::filesystem::create_directory(p, ec)) path_ = Utf8Of(p);
  }
  if (path_.empty()) throw std::runtime_error("no temporary folder below " + Utf8Of(base));
}

TempFolder::~TempFolder() { RemoveTree(path_); }

std::string TempFolder::operator/(const std::string& rel) const {
  std::string p = path_;
  p += kSeparator;
  for (char c : rel) p += c == '/' ? kSeparator : c;
  return p;
}

std::string TempFolder::Write(const std::string& rel, const std::string& content) const {
  const std::string p = *this / rel;
  std::filesystem::create_directories(U8Path(p).parent_path());
  std::ofstream out(U8Path(p), std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + p);
  return p;
}

std::string TempFolder::Mkdirs(const std::string& rel) const {
  const std::string p = *this / rel;
  std::filesystem::create_directories(U8Path(p));
  return p;
}

}  // namespace novu::testing
