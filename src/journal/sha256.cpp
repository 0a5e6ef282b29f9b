/*
 * Spells the platform's binary digest as hex text, or hands its error on before any digit is
 * written.
 */
#include "journal/sha256.h"

#include "platform/sha256.h"

namespace novu::journal {

Result<std::string> Sha256Hex(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  Result<std::string> out;
  const auto digest = platform::Sha256(bytes);
  if (digest.err) {
    out.err = digest.err;
    return out;
  }
  out.value.reserve(2 * digest.value.size());
  for (const std::uint8_t b : digest.value) {
    // High four bits first: 0xA7 gives 'a', then '7'.
    out.value += kHex[b >> 4];
    out.value += kHex[b & 15];
  }
  return out;
}

}  // namespace novu::journal
