#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>

#include "engine/upload.h"

class QLabel;
class QWidget;
class QProgressBar;

namespace novu::gui {

class FileTableView;

// Carries the upload run's display operations out on the window thread,
// each caller waiting until its operation is done. Once the window starts
// closing it forwards nothing: a worker must never wait on a window that no
// longer runs its event loop, nor touch its widgets.
//
// An operation changes its widget's state at once, but the widget is drawn
// at most once a frame: six workers finishing files by the hundred a second
// would otherwise spend the window thread, and the run's time, on drawing
// states nobody can see.
class WindowRunDisplay final : public QObject, public engine::RunDisplay {
  Q_OBJECT
 public:
  struct Widgets {
    QProgressBar* progressBar = nullptr;  // pb
    FileTableView* table = nullptr;       // tv
    QLabel* uploadTotals = nullptr;       // sbitotaltamano
    QLabel* elapsed = nullptr;            // sbitiempo
    QLabel* processed = nullptr;          // sbistatus
  };

  explicit WindowRunDisplay(Widgets widgets);

  // Window thread: stop forwarding for good.
  void Close();
  bool Closing() const { return closing_.load(); }

  void SetProgressRange(int max) override;
  void SetProgressValue(int value) override;
  void SetCurrentRow(int row) override;
  void SetTotalsText(const std::string& text) override;
  void SetElapsedText(const std::string& text) override;
  void SetProcessedText(const std::string& text) override;
  // One operation for the whole end-of-run sweep: every step but the last
  // would be drawn over before anyone could see it.
  void SweepCurrentRows(int n) override;
  // One operation for all that a worker shows at the end of its row: the
  // window thread is woken once instead of up to six times.
  void ShowRowDone(const RowDone& done) override;

 private:
  void OnWindowThread(std::function<void(const Widgets&)> op);
  // Window thread: holds `widget`'s drawing until the current frame ends.
  void HoldUntilFrame(QWidget* widget);
  void EndFrame();

  Widgets widgets_;
  QList<QPointer<QWidget>> held_;  // window thread only
  std::atomic<bool> closing_{false};
};

}  // namespace novu::gui
