#pragma once
// Memory: the allocator's habits, and memory of its own for a secret.

#include <cstddef>
#include <string>
#include <string_view>

namespace novu::platform {

// Hands memory that the process has freed back to the system where the
// allocator keeps it otherwise (glibc keeps freed blocks of worker threads in
// their arenas); a no-op elsewhere.
void ReleaseFreeMemory();

// Sets the allocator up for the upload run's pattern of short-lived worker
// threads that each allocate and free a few hundred kilobytes: glibc would
// otherwise trim each worker's arena as it frees, and every trim of a
// multi-threaded process flushes the other cores' TLBs (a third of an upload
// run's CPU time on small files). Free space is kept up to 8 MiB per arena;
// beyond that, and through ReleaseFreeMemory, it is still handed back, and
// blocks of 128 KiB or more are mapped and unmapped on their own. Called once
// by each program before its first thread starts.
void TuneAllocatorForWorkers();

// A secret's bytes (the login's password) in memory of their own: kept out
// of core dumps (MADV_DONTDUMP) and, where the system allows, out of swap
// (mlock, VirtualLock); zeroed whenever replaced, cleared or freed. Never
// copied: whoever needs the secret reads View() while the holder lives.
class Secret {
 public:
  Secret() = default;
  ~Secret();
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  // Replaces the content with `text`, zeroing what was there.
  Secret& operator=(std::string_view text);
  // Adds one byte at the end (a secret typed key by key); PopBack takes the
  // last away.
  void Append(char c);
  void PopBack();
  // Zeroes the content; the secret is then empty.
  void Clear();

  std::string_view View() const { return {data_, size_}; }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

 private:
  void Reserve(std::size_t bytes);
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // of the mapping at data_
};

// Overwrites `s` with zeros where the compiler cannot leave it out, for a
// transient copy of a secret (a request body, a line read) before it goes.
void Wipe(std::string& s);

}  // namespace novu::platform
