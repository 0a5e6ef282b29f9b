#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace novu::journal {

// The SHA-256 of `bytes` in lower-case hexadecimal, as sha256sum prints it:
// the journal knows documents by it. The upload run hashes the bytes it has
// already read for the upload, so no file is read twice. `value` is empty
// when the system's cryptography failed.
Result<std::string> Sha256Hex(std::string_view bytes);

}  // namespace novu::journal
