#pragma once

#include <string>

#include "common/error.h"
#include "engine/run_texts.h"

namespace novu::engine {

// Whoever shows an upload run: the run tells it what happened, in a few
// events, and it decides what to show. Called from the run's threads, the
// coordinator and its file workers. Each thread's events reach the display in
// the order that thread made them; events of different workers interleave in
// any order.
//
// Spelled out as single display steps, in the order a display must keep:
// - RunStarted(n): the progress range becomes 0 .. n.
// - RowDone: the row made current once per failed upload of its file, then
//   once more; then row 0 after the list's last row; then, for a CFDI, the
//   uploaded-totals, elapsed and processed texts from `totals`; then the
//   progress value `ended`.
// - BatchDone(ended): the progress value `ended`.
// - RunEnded(n, seconds): rows n-1 down to 0 made current in turn, so that
//   the table ends on row 0; then the elapsed text of `seconds`.
// A display may skip a step whose result a later step replaces before anyone
// could see it, as long as it ends in the same state.
class RunDisplay {
 public:
  virtual ~RunDisplay() = default;

  // The coordinator, before any worker: the run covers `rows` rows.
  virtual void RunStarted(int rows) = 0;

  // What a worker tells at the end of its row, whatever the outcome.
  struct FinishedRow {
    int row = 0;
    int failedUploads = 0;  // uploads of the file that failed (its message says why)
    bool lastRow = false;   // the row is the list's last
    bool cfdi = false;      // the file was a CFDI: `totals` hold the run's after it
    RunTotals totals;
    int ended = 0;  // rows of the run ended so far, this one included
  };
  virtual void RowDone(const FinishedRow& row) = 0;

  // The coordinator, after each batch that started a worker: `ended` rows of
  // the run have ended. Exact, where the workers' own counts may arrive out
  // of order.
  virtual void BatchDone(int ended) = 0;

  // The coordinator, last: the run over `rows` rows took `seconds`, from its
  // start to the end of its last batch.
  virtual void RunEnded(int rows, double seconds) = 0;

  // The press, before the login goes out (on the window thread), and the
  // run's thread once it is back: `err` set when the login failed or was
  // cancelled (the form shows a failure; a cancel shows nothing else).
  virtual void LoginStarted() {}
  virtual void LoginEnded(const Error& err) { (void)err; }

  // The coordinator, before RunEnded, when the run stopped before its end:
  // why, in the words shown ("Dorvel no responde; se detuvo la subida: …", or
  // the failed renewal of the login). Rows never started are told as such.
  virtual void RunStopped(const std::string& why) { (void)why; }
};

}  // namespace novu::engine
