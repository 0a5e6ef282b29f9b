#pragma once

// The system half of platform::Secret: pages of their own for a secret.
// Each half of the platform layer implements these.

#include <cstddef>

namespace novu::platform::detail {

// `bytes` (a whole number of pages) of zeroed memory kept out of core dumps
// and, where the system allows, out of swap; nullptr when none is to be had.
void* MapSecretPages(std::size_t bytes);
void UnmapSecretPages(void* p, std::size_t bytes);
// Zeroes where the compiler cannot leave it out.
void ZeroSecret(void* p, std::size_t bytes);
std::size_t SecretPageSize();

}  // namespace novu::platform::detail
