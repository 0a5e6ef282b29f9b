// Memory, the Windows half.
#include "platform/memory.h"

#ifdef _WIN32

#include "platform/win_util.h"

#include <cstddef>

#include "platform/secret_pages.h"

namespace novu::platform {

void ReleaseFreeMemory() {}

void TuneAllocatorForWorkers() {}

namespace detail {

// Windows writes no core dump of its own; a crash dump that a debugger or
// the error reporting takes may hold the page, which stays out of the page
// file while locked.
void* MapSecretPages(std::size_t bytes) {
  void* p = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (p) VirtualLock(p, bytes);
  return p;
}

void UnmapSecretPages(void* p, std::size_t bytes) {
  VirtualUnlock(p, bytes);
  VirtualFree(p, 0, MEM_RELEASE);
}

void ZeroSecret(void* p, std::size_t bytes) {
  if (bytes) SecureZeroMemory(p, bytes);
}

std::size_t SecretPageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return static_cast<std::size_t>(info.dwPageSize);
}

}  // namespace detail

}  // namespace novu::platform

#endif  // _WIN32
