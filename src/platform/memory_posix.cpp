// Memory, the POSIX half.
#include "platform/memory.h"

#ifndef _WIN32

#include <sys/mman.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstddef>
#include <cstring>

#include "platform/secret_pages.h"

namespace novu::platform {

void ReleaseFreeMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void TuneAllocatorForWorkers() {
#if defined(__GLIBC__)
  // A fixed threshold also stops glibc from raising the mapping threshold
  // after a large block is freed, so large documents keep going straight back
  // to the system.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
#endif
}

namespace detail {

void* MapSecretPages(std::size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#ifdef MADV_DONTDUMP
  (void)::madvise(p, bytes, MADV_DONTDUMP);
#endif
  // Out of swap where the limit on locked memory allows; nothing else needs it.
  (void)::mlock(p, bytes);
  return p;
}

void UnmapSecretPages(void* p, std::size_t bytes) {
  ::munlock(p, bytes);
  ::munmap(p, bytes);
}

void ZeroSecret(void* p, std::size_t bytes) {
  if (bytes) ::explicit_bzero(p, bytes);
}

std::size_t SecretPageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

}  // namespace detail

}  // namespace novu::platform

#endif  // !_WIN32
