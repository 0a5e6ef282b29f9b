#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/upload_run.h"

namespace novu::engine {

// The run's file workers: up to NUMRUTINAS threads, each started when a batch
// first needs it and kept for the rest of the run. A thread started and
// joined per row cost more than reading, identifying and skipping a recorded
// file does; batches stay as strict as with a thread per row.
//
// Each worker waits on a slot of its own, and only the batch's last worker to
// end takes the coordinator's lock to wake it. With one lock shared by all,
// a run of files that are only skipped spent most of its time waking threads
// that then queued on that lock. A skipped file takes tens of microseconds,
// so both sides first give up the processor a few times before they sleep:
// the row or the batch's end has usually arrived by then, and neither a
// sleep nor a wake-up is paid. (std::atomic's wait does the same, but built
// with the Windows toolchain's library the runs hung under Wine.)
class Crew {
 public:
  explicit Crew(Run& run);
  ~Crew();
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  // Hands row `x` to the batch's next free worker. False when that worker's
  // thread could not be started: the row was not handed over, and the
  // error is logged.
  bool Start(int x);

  // Returns once every row handed over since the last call has ended.
  void WaitBatch();

 private:
  static constexpr int kIdle = -1;     // nothing handed over
  static constexpr int kClosing = -2;  // the run is over: end the thread

  // True as soon as `ready` is; false when it still is not after a few turns
  // given to the other threads.
  template <typename Ready>
  static bool Yielded(const Ready& ready) {
    for (int i = 0; i < 16; ++i) {
      if (ready()) return true;
      std::this_thread::yield();
    }
    return ready();
  }

  struct Member {
    void Hand(int x) {
      {
        std::lock_guard guard(mu);
        row.store(x, std::memory_order_release);
      }
      handed.notify_one();
    }
    int Take() {
      const auto handedOver = [&] { return row.load(std::memory_order_acquire) != kIdle; };
      if (!Yielded(handedOver)) {
        std::unique_lock guard(mu);
        handed.wait(guard, handedOver);
      }
      // Only Hand sets it, and only while it is idle.
      return row.exchange(kIdle, std::memory_order_acq_rel);
    }

    std::thread thread;
    std::mutex mu;  // held while handing over, so that a sleeping Take is woken
    std::condition_variable handed;
    std::atomic<int> row{kIdle};  // the row handed over and not yet taken
  };

  void Serve(Member* m);

  Run& run_;
  std::atomic<int> busy_{0};  // rows handed over and not yet ended
  std::mutex doneMu_;
  std::condition_variable done_;
  std::vector<std::unique_ptr<Member>> members_;  // the coordinator's only
  size_t next_ = 0;                               // the coordinator's only
};

}  // namespace novu::engine
