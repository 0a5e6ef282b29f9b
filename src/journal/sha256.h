#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace novu::journal {

// SHA-256 (FIPS 180-4) of bytes already in memory: the upload run hashes the
// documents it has read for the upload, so no file is read twice.
class Sha256 {
 public:
  // `plain`: never the processor's SHA extensions (for comparing the two).
  explicit Sha256(bool plain = false);
  // Whether this processor's SHA extensions are used unless told otherwise.
  static bool UsesProcessorExtensions();
  void Update(std::string_view bytes);
  // The digest; the object is spent afterwards.
  std::array<std::uint8_t, 32> Finish();

 private:
  void Block(const std::uint8_t* p);
  void Blocks(const std::uint8_t* p, std::size_t blocks);

  bool plain_;
  std::uint32_t h_[8];
  std::uint8_t buf_[64];
  std::size_t used_ = 0;
  std::uint64_t total_ = 0;
};

// The digest of `bytes` in lower-case hexadecimal, as sha256sum prints it.
std::string Sha256Hex(std::string_view bytes);

}  // namespace novu::journal
