#include "gui/rundisplay.h"

#include <QLabel>
#include <QProgressBar>
#include <QThread>

#include <algorithm>

#include "gui/filetable.h"

namespace novu::gui {

WindowRunDisplay::WindowRunDisplay(Widgets widgets) : widgets_(widgets) {}

void WindowRunDisplay::Close() { closing_.store(true); }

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
  OnWindowThread([max](const Widgets& w) { w.pb->setRange(0, std::max(1, max)); });
}

void WindowRunDisplay::SetProgressValue(int value) {
  // A file uploaded to two accounts counts twice, so the value may pass the
  // end of the range; the bar then shows full instead of ignoring it.
  OnWindowThread([value](const Widgets& w) {
    w.pb->setValue(std::clamp(value, w.pb->minimum(), w.pb->maximum()));
  });
}

void WindowRunDisplay::SetCurrentRow(int row) {
  OnWindowThread([row](const Widgets& w) { w.tv->SetCurrentRow(row); });
}

void WindowRunDisplay::SweepCurrentRows(int n) {
  if (n <= 0) return;
  OnWindowThread([](const Widgets& w) { w.tv->SetCurrentRow(0); });
}

void WindowRunDisplay::SetTotalsText(const std::string& text) {
  OnWindowThread([t = QString::fromStdString(text)](const Widgets& w) { w.sbitotaltamano->setText(t); });
}

void WindowRunDisplay::SetElapsedText(const std::string& text) {
  OnWindowThread([t = QString::fromStdString(text)](const Widgets& w) { w.sbitiempo->setText(t); });
}

void WindowRunDisplay::SetProcessedText(const std::string& text) {
  OnWindowThread([t = QString::fromStdString(text)](const Widgets& w) { w.sbistatus->setText(t); });
}

}  // namespace novu::gui
