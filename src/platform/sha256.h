#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/error.h"

namespace novu::platform {

// SHA-256 (FIPS 180-4) of bytes already in memory, by the system's own
// cryptography: libcrypto on POSIX, CNG (bcrypt.dll) on Windows. Both use the
// processor's SHA extensions where it has them. Fails only when the system
// library cannot give the algorithm; `value` is then all zeros.
Result<std::array<std::uint8_t, 32>> Sha256(std::string_view bytes);

}  // namespace novu::platform
