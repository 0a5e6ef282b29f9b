#pragma once
// Prints the wall-clock time (ns since the epoch) at which the first main
// window is shown, then closes it. Both start-up programs use it, so they are
// measured the same way.

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>
#include <ctime>

class ShownProbe : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!done_ && event->type() == QEvent::Show) {
      if (auto* w = qobject_cast<QMainWindow*>(watched)) {
        done_ = true;
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        std::printf("%lld\n", static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
        std::fflush(stdout);
        QTimer::singleShot(0, w, &QWidget::close);
      }
    }
    return false;
  }

 private:
  bool done_ = false;
};

inline void ArmShownProbe() { QCoreApplication::instance()->installEventFilter(new ShownProbe); }
