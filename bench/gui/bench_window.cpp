// Window figures for a folder of 100,000 candidate files:
//  - the longest stall of the window's event loop while the scan runs and
//    the table takes the rows (and paints them);
//  - a header click that sorts all rows, for every column, both orders;
//  - heap bytes per row, apart from the row's path;
//  - the end-of-run sweep over every row, handed over from another thread.
// Usage: bench_gui_window [ROWS]   (run offscreen)

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "gui/filetable.h"
#include "gui/mainwindow.h"
#include "gui/rundisplay.h"
#include "shell/errorlog.h"
#include "shown_window.h"

using namespace novu::gui;

namespace {

std::size_t HeapInUse() {
  malloc_trim(0);
  return mallinfo2().uordblks;
}

// The longest gap between ticks of a 1 ms timer while `busy` holds.
template <class Busy>
double LongestStallMs(Busy busy, int settleMs) {
  QElapsedTimer clock;
  clock.start();
  qint64 last = clock.nsecsElapsed(), worst = 0;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    worst = std::max(worst, now - last);
    last = now;
  });
  tick.start(1);
  while (busy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  QTest::qWait(settleMs);  // the repaint after the block
  tick.stop();
  return worst / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;

  QTemporaryDir tmp;
  const QString root = tmp.path() + "/facturas";
  std::mt19937 rng(7);
  for (int i = 0; i < rows; ++i) {
    const QString dir =
        QString("%1/cliente%2/%3").arg(root).arg(i % 50, 2, 10, QChar('0')).arg(i % 7 + 2018);
    if (i < 350) QDir().mkpath(dir);
    std::ofstream(QString("%1/F%2-A%3.xml")
                      .arg(dir)
                      .arg(i, 6, 10, QChar('0'))
                      .arg(rng() % 9000)
                      .toStdString())
        << std::string(1 + rng() % 3000, 'x');
  }

  ShownWindow shown(tmp.path());
  if (!shown.shown) return 1;
  MainWindow& window = *shown.window;
  QTest::qWait(100);

  const std::size_t heapBefore = HeapInUse();
  auto* le = window.findChild<QLineEdit*>("le");
  le->setText(root);
  QElapsedTimer total;
  total.start();
  QTest::keyClick(le, Qt::Key_Return);
  const double stall = LongestStallMs([&] { return window.ScansPending() > 0; }, 300);
  const double scanSeconds = total.elapsed() / 1000.0;
  if (window.Rows().size() != std::size_t(rows)) {
    std::fprintf(stderr, "expected %d rows, the table has %zu\n", rows, window.Rows().size());
    return 1;
  }
  std::size_t pathBytes = 0;
  for (const auto& r : window.Rows()) pathBytes += r->Path.capacity() + 1;
  const std::size_t heapAfter = HeapInUse();
  const double perRow = (double(heapAfter) - double(heapBefore) - double(pathBytes)) / rows;

  // Give the rows results, so every column has something to sort by.
  for (std::size_t i = 0; i < window.Rows().size(); ++i) {
    auto& r = *window.Rows()[i];
    r.SetUploaded(rng() % 3 != 0);
    r.SetIsPdf(rng() % 2 == 0);
    r.SetProccess((rng() % 100000) / 100.0);
    if (rng() % 10 == 0)
      r.SetErr("ERROR API No se pudo subir a cuenta AAA010101AAA - " + std::to_string(rng() % 5));
  }

  auto* table = window.findChild<FileTableView*>("tableView");
  QHeaderView* header = table->horizontalHeader();
  double worstSort = 0;
  const char* names[] = {"Archivo", "PDF", "Tamaño (KB)", "Subido", "Tiempo (Seg)", "Mensaje"};
  // The columns shown at first; the optional ones are hidden.
  for (int c = 0; c < kFirstOptionalColumn; ++c) {
    for (int click = 0; click < 2; ++click) {
      const QPoint at(header->sectionViewportPosition(c) + header->sectionSize(c) / 2,
                      header->height() / 2);
      QElapsedTimer t;
      t.start();
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
      QCoreApplication::processEvents();  // and paint the result
      const double ms = t.nsecsElapsed() / 1e6;
      worstSort = std::max(worstSort, ms);
      std::printf("sort %-13s %-10s %7.1f ms\n", names[c],
                  table->horizontalHeader()->sortIndicatorOrder() == Qt::AscendingOrder
                      ? "ascending"
                      : "descending",
                  ms);
    }
  }

  // The end-of-run sweep, handed over by a run's coordinator thread with the
  // run's end, up to the repaint that shows row 0. For comparison, the sweep
  // row by row, each row handed over on its own, over a fiftieth of the rows.
  WindowRunDisplay::Widgets widgets;
  widgets.progressBar = window.findChild<QProgressBar*>("progressbar");
  widgets.table = table;
  widgets.uploadTotals = window.findChild<QLabel*>("sbitotaltamano");
  widgets.elapsed = window.findChild<QLabel*>("sbitiempo");
  widgets.processed = window.findChild<QLabel*>("sbistatus");
  WindowRunDisplay display(widgets);
  const auto timeFromThread = [&](auto op) {
    table->SetCurrentRow(rows - 1);
    QCoreApplication::processEvents();
    std::atomic<bool> done{false};
    QElapsedTimer t;
    t.start();
    std::thread caller([&] {
      op();
      done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    caller.join();
    QCoreApplication::processEvents();  // the repaint
    return t.nsecsElapsed() / 1e6;
  };
  const double sweepMs = timeFromThread([&] { display.RunEnded(rows, 0); });
  if (table->currentIndex().row() != 0) {
    std::fprintf(stderr, "the sweep left row %d current\n", table->currentIndex().row());
    return 1;
  }
  const int stepRows = std::max(1, rows / 50);
  const double stepMs = timeFromThread([&] {
    for (int u = stepRows - 1; u >= 0; --u) {
      QMetaObject::invokeMethod(
          table, [&] { table->SetCurrentRow(u); }, Qt::BlockingQueuedConnection);
    }
  });

  std::printf("rows                          %d (scan and take: %.2f s)\n", rows, scanSeconds);
  std::printf("longest event-loop stall      %7.1f ms   (target < 100 ms)  %s\n", stall,
              stall < 100 ? "OK" : "MISSED");
  std::printf("slowest header-click sort     %7.1f ms   (target < 200 ms)  %s\n", worstSort,
              worstSort < 200 ? "OK" : "MISSED");
  std::printf("heap per row, besides path    %7.1f B    (target < 300 B)   %s\n", perRow,
              perRow < 300 ? "OK" : "MISSED");
  std::printf("end-of-run sweep of %d rows %7.1f ms   (target < 1000 ms) %s\n", rows, sweepMs,
              sweepMs < 1000 ? "OK" : "MISSED");
  std::printf("  row by row, %d rows        %7.1f ms   (for comparison)\n", stepRows, stepMs);
  std::fflush(stdout);
  std::_Exit(0);  // skip tearing down 100,000 rows
}
