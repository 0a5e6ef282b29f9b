// The window on the commonest laptop screen, 1366 x 768 (this suite's
// offscreen screen): it fits whole, status bar included, and its status bar
// neither overprints nor clips the longest texts of a large run.

#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QWindow>

#include "gui/mainwindow.h"
#include "support/window.h"

using namespace novu::gui;
using novu::testing::ConfigHome;

namespace {

// Shows the main window over the case's own ConfigHome, waits until the screen system has exposed
// it, and hands its ownership to the caller. The cases then shrink it to its minimum, put in the
// longest texts and measure the resulting pixels, delivering pending layout requests before they
// read any geometry. The rule behind that minimum is also checked by itself, as a plain function
// of screen area and frame. Callers declare the home before the window, so that it outlives it.
std::unique_ptr<MainWindow> ShownWindow(const ConfigHome& home) {
  novu::testing::TestWindow t;
  t.Show(novu::testing::SetupFor(home));
  if (!QTest::qWaitForWindowExposed(t.w.get())) qFatal("window not exposed");
  return std::move(t.w);
}

// Lays the window out at its minimum size.
void ShrinkToMinimum(MainWindow& w) {
  w.resize(w.minimumSize());
  // Delivers the waiting layout requests of all widgets at once, so that sizes read next are final
  // and not those from before the resize.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

}  // namespace

// Qt Test pairs a slot with the one of the same name plus _data and runs it once for each row, so
// the two must be renamed together.
class LaptopTest : public QObject {
  Q_OBJECT
 private slots:
  void minimumSizeFollowsTheScreen_data();
  void minimumSizeFollowsTheScreen();
  void wholeWindowFitsTheScreen();
  void statusBarNeverOverprintsOrClips_data();
  void statusBarNeverOverprintsOrClips();
  void runSummaryShowsWhole_data();
  void runSummaryShowsWhole();
};

void LaptopTest::minimumSizeFollowsTheScreen_data() {
  QTest::addColumn<QRect>("available");
  QTest::addColumn<QMargins>("frame");
  QTest::addColumn<QSize>("minimum");
  // The frame leaves 1918 x 1009, more than enough, so the preferred 1000 x 800 stands.
  QTest::newRow("desktop") << QRect(0, 0, 1920, 1040) << QMargins(1, 30, 1, 1) << QSize(1000, 800);
  // Only the height gives way: 728 - 30 - 1 = 697, while the width keeps its 1000.
  QTest::newRow("laptop with panel")
      << QRect(0, 0, 1366, 728) << QMargins(1, 30, 1, 1) << QSize(1000, 697);
  QTest::newRow("laptop, no frame") << QRect(0, 0, 1366, 768) << QMargins() << QSize(1000, 768);
  // Both sides give way: 800 - 4 - 4 = 792 and 600 - 24 - 4 = 572.
  QTest::newRow("small screen") << QRect(0, 0, 800, 600) << QMargins(4, 24, 4, 4)
                                << QSize(792, 572);
  // The boundary, where the preferred size just fits. The area's offset of 100, 50 must not enter
  // the result.
  QTest::newRow("exactly 1000 x 800")
      << QRect(100, 50, 1000, 800) << QMargins() << QSize(1000, 800);
}

void LaptopTest::minimumSizeFollowsTheScreen() {
  QFETCH(QRect, available);
  QFETCH(QMargins, frame);
  QFETCH(QSize, minimum);
  QCOMPARE(MinimumWindowSize(available, frame), minimum);
}

void LaptopTest::wholeWindowFitsTheScreen() {
  ConfigHome home;
  auto w = ShownWindow(home);
  const QRect available = w->screen()->availableGeometry();
  // The figures below hold for this screen only, so a different one fails here first.
  QCOMPARE(available.size(), QSize(1366, 768));
  // Read from the native window, which exists once the window is shown, because the frame's
  // thickness depends on the platform.
  const QMargins frame = w->windowHandle()->frameMargins();
  QCOMPARE(w->minimumSize(), QSize(1000, 768 - frame.top() - frame.bottom()));

  // The layout lets the window shrink to that minimum, and then the whole
  // window, frame and status bar included, lies on the screen.
  ShrinkToMinimum(*w);
  QCOMPARE(w->size(), w->minimumSize());
  w->move(available.topLeft());
  // The window system may apply the move later, hence the repeated check. frameGeometry() includes
  // the frame, which size() leaves out.
  QTRY_VERIFY(available.contains(w->frameGeometry()));
  // Mapped to global coordinates, the ones the screen's available area is given in.
  const QRect bar(w->statusBar()->mapToGlobal(QPoint(0, 0)), w->statusBar()->size());
  QVERIFY(w->statusBar()->isVisible());
  QVERIFY2(available.contains(bar), qPrintable(QString("status bar at %1,%2 %3x%4")
                                                   .arg(bar.x())
                                                   .arg(bar.y())
                                                   .arg(bar.width())
                                                   .arg(bar.height())));
}

void LaptopTest::statusBarNeverOverprintsOrClips_data() {
  QTest::addColumn<QStringList>("texts");  // sbitotal, sbitotaltamano, sbistatus, sbitiempo
  QTest::newRow("large run") << QStringList{
      "Total de XML: 99999 ", "99999 CFDI's / 9999.99 MB Subidos    -   99999.99 Kb/Seg ",
      "99999 XML Procesados de 99999 Totales", "9999.99 Segundos"};
  QTest::newRow("a run of 5,000 files")
      << QStringList{"Total de XML: 5000 ", "5000 CFDI's /   1.45 MB Subidos    -   296.22 Kb/Seg ",
                     "5000 XML Procesados de 5000 Totales", " 16.90 Segundos"};
  QTest::newRow("at rest") << QStringList{"Total de XML: 0", "0 CFDI's / 0.00 MB Subidos", "", ""};
}

void LaptopTest::statusBarNeverOverprintsOrClips() {
  QFETCH(QStringList, texts);
  ConfigHome home;
  auto w = ShownWindow(home);
  ShrinkToMinimum(*w);
  // In the order of the texts in each data row and also from left to right on the bar, since each
  // item is compared with the one before it.
  const char* const names[] = {"sbitotal", "sbitotaltamano", "sbistatus", "sbitiempo"};
  QList<QLabel*> items;
  for (int i = 0; i < 4; ++i) {
    items << w->findChild<QLabel*>(names[i]);
    // Stops before setText is called on a label that was not found.
    QVERIFY(items.back());
    items.back()->setText(texts[i]);
  }
  // The new texts change the labels' size hints, so the layout has to run again before anything is
  // measured.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

  const QRect bar = w->statusBar()->rect();
  for (int i = 0; i < 4; ++i) {
    QLabel* item = items[i];
    const QRect r(item->mapTo(w->statusBar(), QPoint(0, 0)), item->size());
    // A label's margin lies inside its contents rectangle, on both sides: a text 200 px wide with
    // a margin of 2 needs 204.
    const int needed = item->fontMetrics().horizontalAdvance(item->text()) + 2 * item->margin();
    QVERIFY2(item->contentsRect().width() >= needed,
             qPrintable(QString("%1 clipped: %2 < %3")
                            .arg(names[i])
                            .arg(item->contentsRect().width())
                            .arg(needed)));
    QVERIFY2(bar.contains(r), qPrintable(QString("%1 past the bar's edge").arg(names[i])));
    // A hidden label could still have a fitting rectangle, so its position alone proves nothing.
    QVERIFY2(item->isVisible(), names[i]);
    if (i > 0) {
      const QRect before(items[i - 1]->mapTo(w->statusBar(), QPoint(0, 0)), items[i - 1]->size());
      // Strictly less, because right() is the last pixel an item covers: one that ends at 99
      // allows the next to start at 100.
      QVERIFY2(before.right() < r.left(),
               qPrintable(QString("%1 overlaps %2").arg(names[i - 1], names[i])));
    }
  }
}

// What the label beside the folder field says at the end of a large run is
// read there whole, at the window's smallest, and the folder field keeps room.
void LaptopTest::runSummaryShowsWhole_data() {
  QTest::addColumn<QString>("text");
  QTest::newRow("office folder")
      << "Status: 2790 subidos · 55 con error · 213 sin cuenta · 310 no son CFDI · 3238 duplicados";
  QTest::newRow("re-run skipping")
      << "Status: 12 subidos · 3 con error · 2950 ya subidos · 40 duplicados · 53 no iniciados";
  QTest::newRow("cancelled") << "Status: Cancelado · 1200 subidos · 1858 no iniciados";
  QTest::newRow("empty files") << "Status: OK · 30 archivos XML vacíos no se listan";
}

void LaptopTest::runSummaryShowsWhole() {
  QFETCH(QString, text);
  ConfigHome home;
  auto w = ShownWindow(home);
  ShrinkToMinimum(*w);
  auto* status = w->findChild<QLabel*>("lbstatus");
  auto* folder = w->findChild<QLineEdit*>("le");
  QVERIFY(status && folder);
  status->setText(text);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // A long text must fit in the space there is, not push the window beyond its minimum.
  QCOMPARE(w->size(), w->minimumSize());
  // As the label draws it.
  const QString shown =
      status->fontMetrics().elidedText(text, Qt::ElideMiddle, status->contentsRect().width());
  QCOMPARE(shown, text);
  // Keeps the label from getting its room at the expense of the folder field, which must stay at
  // least 200 px wide.
  QVERIFY2(folder->width() >= 200, qPrintable(QString("folder field %1 px").arg(folder->width())));
}

QTEST_MAIN(LaptopTest)
#include "gui_laptop_test.moc"
