#pragma once
// A fresh folder below the system's temporary folder, removed with everything
// in it; paths in and out are UTF-8 on every system.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

namespace novu::testing {

inline std::filesystem::path U8Path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8Of(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

inline std::string ReadAll(const std::string& utf8) {
  std::ifstream in(U8Path(utf8), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
      const auto p = std::filesystem::temp_directory_path() / ("novu-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(p)) root_ = p;
    }
    if (root_.empty()) throw std::runtime_error("no temporary folder");
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // The folder in UTF-8, with the system's own separators.
  std::string path() const { return Utf8Of(root_); }

  // Writes `rel` ("/"-separated, UTF-8), making its folders; returns its path
  // with the system's separators.
  std::string Write(const std::string& rel, const std::string& content) const {
    const auto p = (root_ / U8Path(rel)).make_preferred();
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + Utf8Of(p));
    return Utf8Of(p);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace novu::testing
