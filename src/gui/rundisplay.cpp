#include "gui/rundisplay.h"

#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "gui/filetable.h"

namespace novu::gui {

namespace {

// Five frames a second: the run still moves before the eye, and showing it
// takes little from the run.
constexpr int kFrameMs = 200;

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

WindowRunDisplay::WindowRunDisplay(Widgets widgets) : widgets_(widgets) {}

void WindowRunDisplay::Close() { closing_.store(true); }

void WindowRunDisplay::Keep(const std::function<void(Pending&)>& change) {
  if (closing_.load()) return;
  bool askForFrame = false;
  {
    std::lock_guard guard(mu_);
    change(pending_);
    askForFrame = !std::exchange(frameDue_, true);
  }
  if (!askForFrame) return;
  // The frame's timer must run on the window thread; the caller may be a worker.
  QMetaObject::invokeMethod(
      this, [this] { QTimer::singleShot(kFrameMs, this, &WindowRunDisplay::ShowFrame); },
      Qt::QueuedConnection);
}

void WindowRunDisplay::ShowFrame() {
  Pending shown;
  {
    std::lock_guard guard(mu_);
    shown = std::exchange(pending_, {});
    frameDue_ = false;
  }
  if (closing_.load()) return;
  // A filtered table takes in the rows whose outcome now fits it.
  widgets_.table->Shown()->Refresh();
  if (shown.currentRow) ShowCurrent(*shown.currentRow);
  if (shown.totals) {
    widgets_.uploadTotals->setText(Text(engine::UploadTotalsText(*shown.totals)));
    widgets_.elapsed->setText(Text(engine::ElapsedText(shown.totals->seconds)));
    widgets_.processed->setText(Text(engine::ProcessedText(*shown.totals)));
  }
  if (shown.progress) SetProgress(*shown.progress);
}

void WindowRunDisplay::ShowCurrent(int runRow) {
  if (runRow >= 0 && static_cast<std::size_t>(runRow) < runRows_.size()) {
    widgets_.table->SetCurrentRecord(runRows_[static_cast<std::size_t>(runRow)].get());
  } else {
    widgets_.table->SetCurrentRow(runRow);
  }
}

void WindowRunDisplay::SetProgress(int value) {
  // A value outside the range would be ignored by the bar; it shows the
  // nearest end instead.
  QProgressBar* bar = widgets_.progressBar;
  bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
}

void WindowRunDisplay::OnWindowThread(std::function<void(const Widgets&)> op) {
  if (closing_.load()) return;
  auto show = [this, op = std::move(op)] {
    // Checked again on the window thread: a call queued just before the
    // window closed must not reach widgets that are being destroyed.
    if (closing_.load()) return;
    ShowFrame();
    op(widgets_);
  };
  if (QThread::currentThread() == thread()) {
    show();
    return;
  }
  QMetaObject::invokeMethod(this, std::move(show), Qt::BlockingQueuedConnection);
}

void WindowRunDisplay::RunStarted(int rows) {
  // An empty range would turn the bar into an endless busy animation after a
  // run over no rows; one step that is never reached shows it empty instead.
  // The bar starts empty: an earlier run's full bar over a run cancelled
  // before its first file would read as all done.
  // So do the status bar's totals: a run that ends before its first file
  // uploaded nothing, whatever the last one did.
  OnWindowThread([rows](const Widgets& w) {
    w.progressBar->setRange(0, std::max(1, rows));
    w.progressBar->setValue(0);
    w.uploadTotals->setText(Text(engine::NoUploadsText()));
    w.processed->clear();
  });
}

void WindowRunDisplay::RowDone(const FinishedRow& row) {
  // Of the rows the worker makes current (its own, after each failed upload
  // and at its end, then row 0 after the list's last), the last one stays.
  Keep([&row](Pending& p) {
    p.currentRow = row.lastRow ? 0 : row.row;
    if (row.cfdi) p.totals = row.totals;
    p.progress = row.ended;
  });
}

void WindowRunDisplay::BatchDone(int ended) {
  Keep([ended](Pending& p) { p.progress = ended; });
}

void WindowRunDisplay::LoginStarted() {
  OnWindowThread([](const Widgets& w) {
    if (w.state) w.state->setText(QStringLiteral("Iniciando sesión…"));
  });
}

void WindowRunDisplay::LoginEnded(const Error& err) {
  OnWindowThread([this, err](const Widgets& w) {
    if (w.state) w.state->clear();
    stopReason_.clear();
    if (err && onLoginFailed_) onLoginFailed_(err);
  });
}

void WindowRunDisplay::RunStopped(const std::string& why) {
  OnWindowThread([this, text = Text(why)](const Widgets&) { stopReason_ = text; });
}

void WindowRunDisplay::RunEnded(int rows, double seconds) {
  OnWindowThread([this, rows, seconds](const Widgets& w) {
    if (rows > 0) ShowCurrent(0);
    w.elapsed->setText(Text(engine::ElapsedText(seconds)));
    if (onRunEnded_) onRunEnded_();
  });
}

}  // namespace novu::gui
