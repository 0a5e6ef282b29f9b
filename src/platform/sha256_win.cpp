// SHA-256 through CNG, Windows' own cryptography (bcrypt.dll).
#include "platform/sha256.h"

#ifdef _WIN32

// bcrypt.h relies on windows.h for its types.
#include <windows.h>

#include <bcrypt.h>

#include <climits>
#include <cstdio>
#include <string>

namespace novu::platform {

namespace {

// The algorithm provider is opened once and shared by every thread, as CNG
// allows; opening it is the costly part.
struct Provider {
  BCRYPT_ALG_HANDLE alg = nullptr;
  NTSTATUS status = 0;
  Provider() { status = BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0); }
  ~Provider() {
    if (alg) BCryptCloseAlgorithmProvider(alg, 0);
  }
};

Error CngError(const char* step, NTSTATUS status) {
  char text[96];
  std::snprintf(text, sizeof text, "SHA-256: %s failed (NTSTATUS 0x%08lX)", step,
                static_cast<unsigned long>(status));
  return Error::Of(text);
}

}  // namespace

Result<std::array<std::uint8_t, 32>> Sha256(std::string_view bytes) {
  Result<std::array<std::uint8_t, 32>> out;
  static const Provider provider;
  if (!BCRYPT_SUCCESS(provider.status)) {
    out.err = CngError("opening the algorithm provider", provider.status);
    return out;
  }
  auto* input = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
  const auto outLength = static_cast<ULONG>(out.value.size());
  // BCryptHash takes a 32-bit length; the program never holds a document
  // near that (file loading stops at 256 MiB).
  if (bytes.size() > ULONG_MAX) {
    out.err = Error::Of("SHA-256: more than 4 GiB to hash at once");
    return out;
  }
  const NTSTATUS status = BCryptHash(provider.alg, nullptr, 0, input,
                                     static_cast<ULONG>(bytes.size()), out.value.data(), outLength);
  if (!BCRYPT_SUCCESS(status)) {
    out.value = {};
    out.err = CngError("digest", status);
  }
  return out;
}

}  // namespace novu::platform

#endif  // _WIN32
