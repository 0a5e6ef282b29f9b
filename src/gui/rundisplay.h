#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "engine/row.h"
#include "engine/run_display.h"

class QLabel;
class QProgressBar;

namespace novu::gui {

class FileTableView;

// Shows an upload run on the window's widgets. Once the window starts closing
// it shows nothing more: a run's thread must never wait on a window that no
// longer runs its event loop, nor touch its widgets.
//
// Six workers finish files by the hundred a second, and no eye follows the
// rows that fast. What a worker or a batch tells is kept as the state it
// leaves, and the window thread shows that state once a frame: a worker never
// waits for the window thread, which wakes once a frame instead of once a
// row, and makes one row current, formats the texts and draws once for all
// the rows finished in the frame. The run's start and end are carried out at
// once, on the window thread, with their callers waiting.
class WindowRunDisplay final : public QObject, public engine::RunDisplay {
  Q_OBJECT
 public:
  struct Widgets {
    QProgressBar* progressBar = nullptr;
    FileTableView* table = nullptr;
    QLabel* uploadTotals = nullptr;
    QLabel* elapsed = nullptr;
    QLabel* processed = nullptr;
    // Beside the bar: the login under way, a cancelled login, a run that
    // stopped before its end.
    QLabel* state = nullptr;
  };

  explicit WindowRunDisplay(Widgets widgets);

  // Window thread: stop showing for good.
  void Close();

  // Window thread, before a run starts: the rows it runs over, in its
  // order, which the table's current row follows. A run over some rows
  // only ("Reintentar fallidos"), or a table sorted during the run, puts
  // them elsewhere in the table.
  void SetRunRows(engine::FileList rows) { runRows_ = std::move(rows); }
  // Window thread: called once the run's last step has been shown, while
  // the run waits.
  void SetOnRunEnded(std::function<void()> done) { onRunEnded_ = std::move(done); }
  // Window thread: called when the login of a press failed or was
  // cancelled, so that no run follows; with the login's error.
  void SetOnLoginFailed(std::function<void(const Error&)> failed) {
    onLoginFailed_ = std::move(failed);
  }
  // Window thread: why the last run stopped before its end; empty when it
  // did not.
  const QString& StopReason() const { return stopReason_; }

  void RunStarted(int rows) override;
  void RowDone(const FinishedRow& row) override;
  void BatchDone(int ended) override;
  // Shows what is still waiting for a frame, then the sweep, in one step:
  // every row of the sweep but the last would be drawn over before anyone
  // could see it.
  void RunEnded(int rows, double seconds) override;
  void LoginStarted() override;
  void LoginEnded(const Error& err) override;
  void RunStopped(const std::string& why) override;

 private:
  // What the rows and batches told since the last frame, as the state it
  // leaves: the last current row, progress value and totals told.
  struct Pending {
    std::optional<int> currentRow;
    std::optional<int> progress;
    std::optional<engine::RunTotals> totals;
  };

  // Any thread: changes the pending state and makes sure a frame will show it.
  void Keep(const std::function<void(Pending&)>& change);
  // Window thread: shows the pending state.
  void ShowFrame();
  // Runs `op` on the window thread after what is pending has been shown, and
  // returns once it has run.
  void OnWindowThread(std::function<void(const Widgets&)> op);
  void SetProgress(int value);
  // Makes the table row of the run's row `runRow` current.
  void ShowCurrent(int runRow);

  Widgets widgets_;
  std::mutex mu_;  // guards pending_ and frameDue_
  Pending pending_;
  bool frameDue_ = false;  // a frame has been asked for and not yet shown
  std::atomic<bool> closing_{false};
  engine::FileList runRows_;                         // window thread only
  std::function<void()> onRunEnded_;                 // window thread only
  std::function<void(const Error&)> onLoginFailed_;  // window thread only
  QString stopReason_;                               // window thread only
};

}  // namespace novu::gui
