/*
 * Runs a batch's rows on threads reused from batch to batch. Start gives one member one row, Serve
 * passes it to FileWorker, and busy_ falls to zero when the batch has ended, which is what
 * WaitBatch waits for. Start and WaitBatch must stay on one thread, as next_ and members_ have no
 * lock.
 */
#include "engine/upload_crew.h"

#include <system_error>
#include <utility>

#include "config.h"
#include "engine/upload_row.h"
#include "shell/errorlog.h"

namespace novu::engine {

using config::NUMRUTINAS;

Crew::Crew(Run& run) : run_(run) { members_.reserve(static_cast<size_t>(NUMRUTINAS)); }

Crew::~Crew() {
  // Hand overwrites the slot, so WaitBatch must have returned before this.
  for (auto& m : members_) m->Hand(kClosing);
  for (auto& m : members_) m->thread.join();
}

bool Crew::Start(int x) {
  if (next_ == members_.size()) {
    auto m = std::make_unique<Member>();
    try {
      m->thread = std::thread(&Crew::Serve, this, m.get());
    } catch (const std::system_error& e) {
      run_.log.LogFailure(e.what());
      return false;
    }
    members_.push_back(std::move(m));
  }
  // Counted before the hand-over, or a quick worker could take busy_ to -1.
  busy_.fetch_add(1, std::memory_order_relaxed);
  members_[next_++]->Hand(x);
  return true;
}

void Crew::WaitBatch() {
  const auto ended = [&] { return busy_.load(std::memory_order_acquire) == 0; };
  if (!Yielded(ended)) {
    std::unique_lock guard(doneMu_);
    done_.wait(guard, ended);
  }
  next_ = 0;
}

void Crew::Serve(Member* m) {
  for (int x; (x = m->Take()) != kClosing;) {
    FileWorker(run_, x);
    if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      // Taken and let go so that the coordinator is either not yet looking
      // or already waiting: the wake-up cannot fall between the two.
      { std::lock_guard guard(doneMu_); }
      done_.notify_one();
    }
  }
}

}  // namespace novu::engine
