#pragma once
// A fresh folder below the system's temporary folder, removed with everything
// in it; paths in and out are UTF-8 on every system.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace novu::testing {

// The separator of the paths the system hands out.
#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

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
inline std::string ReadAll(const char* utf8) { return ReadAll(std::string(utf8)); }
inline std::string ReadAll(const std::filesystem::path& p) { return ReadAll(Utf8Of(p)); }

// `text` as the whole of `p`, which need not exist yet (its folder must).
inline void WriteAll(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

class TempFolder {
 public:
  // Throws std::runtime_error when no folder can be made.
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // Removes the tree even where a test left folders unreadable or nested
  // deeper than the system's path length limit.
  ~TempFolder();

  // The folder in UTF-8, with the system's own separators.
  const std::string& path() const { return path_; }
  // `rel` ("/"-separated) below the folder, with the system's separators.
  std::string operator/(const std::string& rel) const;

  // Writes `rel` with `content`, making its folders; returns its path.
  std::string Write(const std::string& rel, const std::string& content) const;
  // Makes the folders of `rel`; returns its path.
  std::string Mkdirs(const std::string& rel) const;

 private:
  std::string path_;
};

}  // namespace novu::testing
