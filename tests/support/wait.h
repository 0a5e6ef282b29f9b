#pragma once
// Waiting for what a test can only see by looking again: a file a detached
// program leaves, a line in another process's log, a child reaped.

#include <chrono>
#include <thread>

namespace novu::testing {

// True once `done` holds; false if it still does not after `bound`, which
// only a broken run explains.
template <class Done>
bool WaitUntil(Done done, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace novu::testing
