#pragma once

#include <string>

namespace novu::engine {

// How the coordinator and the workers update the window. Every call returns
// once the operation has been carried out, so each thread's updates appear in
// the order it made them. Called from the run's threads.
class RunDisplay {
 public:
  virtual ~RunDisplay() = default;
  virtual void SetProgressRange(int max) = 0;                  // pb: 0 .. max
  virtual void SetProgressValue(int value) = 0;                // pb
  virtual void SetCurrentRow(int row) = 0;                     // tv
  virtual void SetTotalsText(const std::string& text) = 0;     // sbitotaltamano
  virtual void SetElapsedText(const std::string& text) = 0;    // sbitiempo
  virtual void SetProcessedText(const std::string& text) = 0;  // sbistatus
  // The end-of-run sweep: rows n-1 down to 0 made current in turn, so the
  // table ends on row 0. A display may hand it over as one operation as long
  // as it ends in the same state; this one makes each row current in turn.
  virtual void SweepCurrentRows(int n);

  // What a worker shows when its row is done, in this order: the row made
  // current, then row 0 after the list's last row, the three texts when the
  // file was a CFDI, and the progress value. A display may carry it out as
  // one operation; this one makes the single calls in that order.
  struct RowDone {
    int row = 0;
    bool thenFirstRow = false;
    bool texts = false;
    std::string totals, elapsed, processed;
    int progress = 0;
  };
  virtual void ShowRowDone(const RowDone& done);
};

}  // namespace novu::engine
