#include "gui/rundisplay.h"

#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <utility>

#include "gui/filetable.h"

namespace novu::gui {

namespace {

// Five drawings a second: the run still moves before the eye, and drawing
// takes little from it.
constexpr int kFrameMs = 200;

}  // namespace

WindowRunDisplay::WindowRunDisplay(Widgets widgets) : widgets_(widgets) {}

void WindowRunDisplay::Close() { closing_.store(true); }

void WindowRunDisplay::HoldUntilFrame(QWidget* widget) {
  if (!widget || !widget->updatesEnabled()) return;
  widget->setUpdatesEnabled(false);
  if (held_.isEmpty()) QTimer::singleShot(kFrameMs, this, &WindowRunDisplay::EndFrame);
  held_.push_back(widget);
}

void WindowRunDisplay::EndFrame() {
  // Turning drawing back on draws each held widget once, as it is now.
  const QList<QPointer<QWidget>> held = std::exchange(held_, {});
  for (const QPointer<QWidget>& w : held) {
    if (w) w->setUpdatesEnabled(true);
  }
}

void WindowRunDisplay::OnWindowThread(std::function<void(const Widgets&)> op) {
  if (closing_.load()) return;
  if (QThread::currentThread() == thread()) {
    op(widgets_);
    return;
  }
  // The flag is checked again on the window thread: a call queued just before
  // the window closed must not reach widgets that are being destroyed.
  QMetaObject::invokeMethod(
      this,
      [this, op = std::move(op)] {
        if (!closing_.load()) op(widgets_);
      },
      Qt::BlockingQueuedConnection);
}

void WindowRunDisplay::SetProgressRange(int max) {
  // An empty range would turn the bar into an endless busy animation after a
  // run over no rows; one step that is never reached shows it empty instead.
  OnWindowThread([this, max](const Widgets& w) {
    HoldUntilFrame(w.progressBar);
    w.progressBar->setRange(0, std::max(1, max));
  });
}

void WindowRunDisplay::SetProgressValue(int value) {
  // A value outside the range would be ignored by the bar; it shows the
  // nearest end instead.
  OnWindowThread([this, value](const Widgets& w) {
    HoldUntilFrame(w.progressBar);
    w.progressBar->setValue(std::clamp(value, w.progressBar->minimum(), w.progressBar->maximum()));
  });
}

void WindowRunDisplay::SetCurrentRow(int row) {
  OnWindowThread([this, row](const Widgets& w) {
    HoldUntilFrame(w.table);
    w.table->SetCurrentRow(row);
  });
}

void WindowRunDisplay::SweepCurrentRows(int n) {
  if (n <= 0) return;
  OnWindowThread([this](const Widgets& w) {
    HoldUntilFrame(w.table);
    w.table->SetCurrentRow(0);
  });
}

void WindowRunDisplay::ShowRowDone(const RowDone& done) {
  OnWindowThread([this, done](const Widgets& w) {
    HoldUntilFrame(w.table);
    w.table->SetCurrentRow(done.row);
    if (done.thenFirstRow) w.table->SetCurrentRow(0);
    if (done.texts) {
      HoldUntilFrame(w.uploadTotals);
      HoldUntilFrame(w.elapsed);
      HoldUntilFrame(w.processed);
      w.uploadTotals->setText(QString::fromStdString(done.totals));
      w.elapsed->setText(QString::fromStdString(done.elapsed));
      w.processed->setText(QString::fromStdString(done.processed));
    }
    HoldUntilFrame(w.progressBar);
    w.progressBar->setValue(
        std::clamp(done.progress, w.progressBar->minimum(), w.progressBar->maximum()));
  });
}

void WindowRunDisplay::SetTotalsText(const std::string& text) {
  OnWindowThread([this, t = QString::fromStdString(text)](const Widgets& w) {
    HoldUntilFrame(w.uploadTotals);
    w.uploadTotals->setText(t);
  });
}

void WindowRunDisplay::SetElapsedText(const std::string& text) {
  OnWindowThread([this, t = QString::fromStdString(text)](const Widgets& w) {
    HoldUntilFrame(w.elapsed);
    w.elapsed->setText(t);
  });
}

void WindowRunDisplay::SetProcessedText(const std::string& text) {
  OnWindowThread([this, t = QString::fromStdString(text)](const Widgets& w) {
    HoldUntilFrame(w.processed);
    w.processed->setText(t);
  });
}

}  // namespace novu::gui
