// The file table over a row list built in memory: colours, number format,
// header-click sorting of the list itself, and opening the current file.

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPaintEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <vector>

#include "files/identify.h"
#include "gui/filetable.h"
#include "support/window.h"

using novu::Error;
using novu::engine::FileData;
using novu::engine::FileList;
using namespace novu::gui;

namespace {

std::shared_ptr<FileData> Row(const std::string& path, std::int64_t kb) {
  return std::make_shared<FileData>(path, kb);
}

std::vector<std::string> Paths(const FileList& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r->Path);
  return out;
}

QString Join(const std::vector<std::string>& v) {
  QStringList l;
  for (const auto& s : v) l << QString::fromStdString(s);
  return l.join(',');
}

// A shown table of a fixed size, so pixel positions are predictable.
struct Table {
  explicit Table(FileList list, QLocale locale = QLocale(QLocale::English, QLocale::UnitedStates))
      : model(rows, locale),
        view(
            &model,
            [this](const std::string& p) {
              opened.push_back(p);
              return openResult;
            },
            *home.Log()) {
    model.TakeList(std::move(list));
    view.resize(1000, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
  }

  void ClickHeader(int column) {
    QHeaderView* h = view.horizontalHeader();
    const QPoint p(h->sectionViewportPosition(column) + h->sectionSize(column) / 2,
                   h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, p);
  }

  QPoint CellCenter(int row, int column) const {
    return view.visualRect(view.model()->index(row, column)).center();
  }

  novu::testing::ConfigHome home;  // the table's error log
  FileList rows;
  FileTableModel model;
  FileTableView view;
  std::vector<std::string> opened;
  Error openResult;
};

// Collects the areas of a widget that were painted since it was made.
struct PaintWatch : QObject {
  explicit PaintWatch(QWidget* w) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
    return false;
  }
  QRegion painted;
};

}  // namespace

class FileTableTest : public QObject {
  Q_OBJECT
 private slots:
  void columnsAndFreshRow();
  void rowColours_data();
  void rowColours();
  void outOfRangeRowKeepsDefaults();
  void secondsFormat_data();
  void secondsFormat();
  void newListSortedByPath();
  void headerClicks();
  void newListFollowsChosenSort();
  void sortKeepsCurrentRecord();
  void currentRow();
  void currentRowKeepsItsColour_data();
  void currentRowKeepsItsColour();
  void longTextsOnOneLineWithTips();
  void openCurrentFile();
  void openFailureIsLogged();
  void whereEachRowWent();
  void optionalColumnsFromTheHeaderMenu();
};

void FileTableTest::columnsAndFreshRow() {
  Table t({Row("/d/a.xml", 7)});
  const QStringList titles{"Archivo", "PDF",    "Tamaño (KB)", "Subido", "Tiempo (Seg)", "Mensaje",
                           "Versión", "Emisor", "Receptor",    "UUID",   "Cuentas"};
  const int widths[] = {500, 50, 100, 50, 100, 100};
  const bool right[] = {false, false, true, false, true, false, false, false, false, false, false};
  QCOMPARE(t.model.columnCount(), 11);
  QHeaderView* header = t.view.horizontalHeader();
  const int mark = header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
  for (int c = 0; c < 11; ++c) {
    QCOMPARE(t.model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), titles[c]);
    // The optional columns start hidden.
    QCOMPARE(t.view.isColumnHidden(c), c >= kFirstOptionalColumn);
    if (c < kFirstOptionalColumn) {
      // Each title fits beside the sort mark; the usual width where it
      // does, but for the messages, which take the rest.
      const int title = header->fontMetrics().horizontalAdvance(titles[c]);
      QVERIFY2(t.view.columnWidth(c) >= std::max(widths[c], title + mark), qPrintable(titles[c]));
      if (c != kColErr && widths[c] >= title + mark + 40)
        QCOMPARE(t.view.columnWidth(c), widths[c]);
    }
    const auto align = t.model.index(0, c).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
    QCOMPARE(bool(align & Qt::AlignRight), right[c]);
  }
  // The messages take the width the other columns leave.
  QVERIFY(header->stretchLastSection());
  QVERIFY(header->sectionsMovable());

  const QStringList fresh{"/d/a.xml", "", "7", "", "0.00", "", "", "", "", "", ""};
  for (int c = 0; c < 11; ++c) QCOMPARE(t.model.index(0, c).data().toString(), fresh[c]);

  t.rows[0]->SetIsPdf(true);
  t.rows[0]->SetUploaded(true);
  t.rows[0]->SetErr("ERROR API No se pudo subir a cuenta X - y", novu::ErrorCode::kRefused);
  QCOMPARE(t.model.index(0, kColPdf).data().toString(), QString(QChar(0x2714)));
  QCOMPARE(t.model.index(0, kColUploaded).data().toString(), QString(QChar(0x2714)));
  // The failure in plain words; its exact text is the detail, in the tip too.
  QCOMPARE(t.model.index(0, kColErr).data().toString(),
           QString("Cuenta X: Dorvel no aceptó el CFDI: y"));
  QCOMPARE(t.model.index(0, kColErr).data(kDetailRole).toString(),
           QString("ERROR API No se pudo subir a cuenta X - y"));
  QCOMPARE(t.model.index(0, kColErr).data(Qt::ToolTipRole).toString(),
           QString("Cuenta X: Dorvel no aceptó el CFDI: y\n\nDetalle: "
                   "ERROR API No se pudo subir a cuenta X - y"));

  // The message column shows a row's note when nothing failed, and its
  // failure over its note otherwise; the tip has the same text.
  Table n({Row("/d/n.xml", 1)});
  const QString note = QString::fromStdString(novu::files::NoOwnerNote("EEE", "RRR"));
  n.rows[0]->SetNote(note.toStdString());
  QCOMPARE(n.model.index(0, kColErr).data().toString(), note);
  QCOMPARE(n.model.index(0, kColErr).data(Qt::ToolTipRole).toString(), note);
  n.rows[0]->SetErr("open /d/n.xml: Permission denied");
  QCOMPARE(n.model.index(0, kColErr).data().toString(),
           QString("open /d/n.xml: Permission denied"));
}

void FileTableTest::rowColours_data() {
  QTest::addColumn<bool>("uploaded");
  QTest::addColumn<QString>("err");
  QTest::addColumn<bool>("noOwner");       // a CFDI that no account owns, with its note
  QTest::addColumn<QColor>("background");  // invalid: the default
  QTest::addColumn<bool>("whiteTime");
  QTest::newRow("fresh") << false << "" << false << QColor() << true;
  QTest::newRow("uploaded") << true << "" << false << kUploadedBackground << false;
  QTest::newRow("uploaded with message") << true << "ERROR x" << false << kErrorBackground << false;
  QTest::newRow("failed") << false << "Archivo XML no es un CFDI Valido 3.2 o 3.3 " << false
                          << kErrorBackground << true;
  // Handled and explained: neither the green of an upload nor the orange of
  // a failure, and not the blank of a row never handled.
  QTest::newRow("no owner") << false << "" << true << kNoOwnerBackground << true;
  // Uploaded by an earlier run of another login: it stays green.
  QTest::newRow("no owner now, uploaded before")
      << true << "" << true << kUploadedBackground << false;
}

void FileTableTest::rowColours() {
  QFETCH(bool, uploaded);
  QFETCH(QString, err);
  QFETCH(bool, noOwner);
  QFETCH(QColor, background);
  QFETCH(bool, whiteTime);

  Table t({Row("/d/a.xml", 1), Row("/d/b.xml", 1), Row("/d/c.xml", 1)});
  // What the user sees (read back from the window's backing store, not
  // re-rendered).
  const auto at = [&](int x, int y) {
    const QImage shot = t.view.screen()->grabWindow(t.view.winId()).toImage();
    return shot.pixelColor(t.view.viewport()->mapTo(&t.view, QPoint(x, y)));
  };
  // The last column takes the table's width; narrowed, as a style or a
  // header that does not stretch leaves it, the strip beside it is the row's.
  t.view.horizontalHeader()->setStretchLastSection(false);
  t.view.setColumnWidth(kColErr, 100);
  const int lastColumnEnd = t.view.columnViewportPosition(kColErr) + t.view.columnWidth(kColErr);
  QVERIFY(lastColumnEnd + 20 < t.view.viewport()->width());
  const QColor base = t.view.palette().color(QPalette::Base);
  const int y0 = t.CellCenter(0, 0).y();
  const int y1 = t.CellCenter(1, 0).y();
  // Painted once as fresh rows.
  QTRY_COMPARE(at(lastColumnEnd + 10, y0), base);

  t.rows[0]->SetUploaded(uploaded);
  t.rows[0]->SetErr(err.toStdString());
  if (noOwner) {
    t.rows[0]->SetNote(novu::files::NoOwnerNote("E", "R"));
    t.rows[0]->SetOutcome(novu::engine::RowOutcome::kNoOwner);
  }
  // As a worker ends: its record changed behind the table's back, then a row
  // is made current.
  t.view.SetCurrentRow(2);

  for (int c = -1; c < kColumnCount; ++c) {
    const CellColors colors = StyleFileCell(t.rows, 0, c);
    QCOMPARE(colors.background.value_or(QColor()), background);
    QCOMPARE(colors.text.has_value(), c == kColProccess && whiteTime);
    if (c >= 0) {
      QCOMPARE(t.model.index(0, c).data(Qt::BackgroundRole).value<QColor>(), background);
    }
  }
  if (whiteTime) QCOMPARE(StyleFileCell(t.rows, 0, kColProccess).text.value(), QColor(Qt::white));

  // After the repaint the row's colour fills its cells and the strip right of
  // the last column; the untouched second row keeps the base.
  const QColor expected = background.isValid() ? background : base;
  QTRY_COMPARE(at(lastColumnEnd + 10, y0), expected);
  QTRY_COMPARE(at(t.view.columnViewportPosition(kColSize) + 5, y0), expected);
  QCOMPARE(at(lastColumnEnd + 10, y1), base);
}

void FileTableTest::outOfRangeRowKeepsDefaults() {
  FileList rows{Row("/d/a.xml", 1)};
  rows[0]->SetErr("x");
  for (int r : {-1, 1, 100}) {
    const CellColors c = StyleFileCell(rows, r, kColProccess);
    QVERIFY(!c.background && !c.text);
  }
}

void FileTableTest::secondsFormat_data() {
  QTest::addColumn<QLocale>("locale");
  QTest::addColumn<double>("seconds");
  QTest::addColumn<QString>("text");
  const QLocale en(QLocale::English, QLocale::UnitedStates);
  const QLocale de(QLocale::German, QLocale::Germany);
  QTest::newRow("grouped") << en << 1234.5 << "1,234.50";
  QTest::newRow("zero") << en << 0.0 << "0.00";
  QTest::newRow("rounded") << en << 0.386 << "0.39";
  QTest::newRow("millions") << en << 1234567.891 << "1,234,567.89";
  QTest::newRow("comma decimal") << de << 1234.5 << "1.234,50";
}

void FileTableTest::secondsFormat() {
  QFETCH(QLocale, locale);
  QFETCH(double, seconds);
  QFETCH(QString, text);
  Table t({Row("/d/a.xml", 1)}, locale);
  t.rows[0]->SetProccess(seconds);
  QCOMPARE(t.model.index(0, kColProccess).data().toString(), text);
}

void FileTableTest::newListSortedByPath() {
  // Byte order of full paths: a folder's entries come after a file whose
  // name is the folder's name plus ".xml", and "A" sorts before "a".
  Table t({Row("/d/b.xml", 1), Row("/d/sub/x.xml", 1), Row("/d/a/z.xml", 1), Row("/d/sub.xml", 1),
           Row("/d/B.xml", 1)});
  QCOMPARE(Join(Paths(t.rows)), QString("/d/B.xml,/d/a/z.xml,/d/b.xml,/d/sub.xml,/d/sub/x.xml"));
  QCOMPARE(t.model.index(0, 0).data().toString(), QString("/d/B.xml"));
  QCOMPARE(t.view.horizontalHeader()->sortIndicatorSection(), int(kColPath));
  QCOMPARE(t.view.horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
}

void FileTableTest::headerClicks() {
  Table t({Row("/d/a.xml", 2), Row("/d/b.xml", 1), Row("/d/c.xml", 2), Row("/d/d.xml", 1),
           Row("/d/e.xml", 3)});
  const std::vector<std::string> ascending = Paths(t.rows);

  // First click on the sort column reverses the list.
  t.ClickHeader(kColPath);
  QCOMPARE(Join(Paths(t.rows)), QString("/d/e.xml,/d/d.xml,/d/c.xml,/d/b.xml,/d/a.xml"));
  QCOMPARE(t.model.index(0, 0).data().toString(), QString("/d/e.xml"));
  QCOMPARE(t.view.horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

  t.ClickHeader(kColPath);
  QCOMPARE(Paths(t.rows), ascending);

  // A new column sorts ascending; equal sizes keep the order they had.
  t.ClickHeader(kColSize);
  QCOMPARE(Join(Paths(t.rows)), QString("/d/b.xml,/d/d.xml,/d/a.xml,/d/c.xml,/d/e.xml"));
  QCOMPARE(t.view.horizontalHeader()->sortIndicatorSection(), int(kColSize));
  QCOMPARE(t.view.horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);

  t.ClickHeader(kColSize);
  QCOMPARE(Join(Paths(t.rows)), QString("/d/e.xml,/d/a.xml,/d/c.xml,/d/b.xml,/d/d.xml"));
  QCOMPARE(t.view.horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

  // Booleans: false before true; texts byte by byte; seconds by value.
  t.rows[4]->SetUploaded(true);  // d.xml
  t.rows[0]->SetErr("b");        // e.xml
  t.rows[1]->SetErr("a");        // a.xml
  t.rows[2]->SetProccess(10.0);  // c.xml
  t.rows[3]->SetProccess(9.5);   // b.xml
  t.ClickHeader(kColUploaded);
  QCOMPARE(Join(Paths(t.rows)), QString("/d/e.xml,/d/a.xml,/d/c.xml,/d/b.xml,/d/d.xml"));
  t.ClickHeader(kColUploaded);
  QCOMPARE(t.rows.front()->Path, std::string("/d/d.xml"));
  t.ClickHeader(kColErr);
  QCOMPARE(Join(Paths(t.rows)), QString("/d/d.xml,/d/c.xml,/d/b.xml,/d/a.xml,/d/e.xml"));
  t.ClickHeader(kColProccess);
  QCOMPARE(Join(Paths(t.rows)), QString("/d/d.xml,/d/a.xml,/d/e.xml,/d/b.xml,/d/c.xml"));
}

void FileTableTest::newListFollowsChosenSort() {
  Table t({Row("/d/a.xml", 1)});
  t.ClickHeader(kColSize);
  t.ClickHeader(kColSize);
  t.model.TakeList(
      {Row("/d/a.xml", 1), Row("/d/b.xml", 3), Row("/d/c.xml", 2), Row("/d/d.xml", 3)});
  QCOMPARE(Join(Paths(t.rows)), QString("/d/b.xml,/d/d.xml,/d/c.xml,/d/a.xml"));
  QCOMPARE(t.model.SortColumn(), int(kColSize));

  // The scan thread's pre-sorted list and the window's own sort agree.
  FileList presorted{Row("/d/x.xml", 1), Row("/d/y.xml", 5), Row("/d/z.xml", 5)};
  novu::engine::SortRows(presorted, RowOrderOf(kColSize, Qt::DescendingOrder));
  QCOMPARE(Join(Paths(presorted)), QString("/d/y.xml,/d/z.xml,/d/x.xml"));
}

void FileTableTest::sortKeepsCurrentRecord() {
  Table t({Row("/d/a.xml", 3), Row("/d/b.xml", 1), Row("/d/c.xml", 2)});
  t.view.SetCurrentRow(0);  // a.xml
  t.ClickHeader(kColSize);
  QCOMPARE(t.view.currentIndex().row(), 2);
  QCOMPARE(t.rows[2]->Path, std::string("/d/a.xml"));
}

void FileTableTest::currentRow() {
  Table t({Row("/d/a.xml", 1), Row("/d/b.xml", 1), Row("/d/c.xml", 1)});
  t.view.SetCurrentRow(2);
  QCOMPARE(t.view.currentIndex().row(), 2);
  QCOMPARE(t.view.selectionModel()->selectedRows().size(), 1);
  QCOMPARE(t.view.selectionModel()->selectedRows().front().row(), 2);
  for (int bad : {3, -2, 100}) {
    t.view.SetCurrentRow(bad);
    QCOMPARE(t.view.currentIndex().row(), 2);
  }
  t.view.SetCurrentRow(-1);
  QVERIFY(!t.view.currentIndex().isValid());

  // A finished row is repainted when it is made current, not only when the
  // platform repaints: the workers change records without notice.
  PaintWatch watch(t.view.viewport());
  t.rows[1]->SetUploaded(true);
  t.view.SetCurrentRow(1);
  const QRect row1 = t.view.visualRect(t.view.model()->index(1, 0))
                         .united(t.view.visualRect(t.view.model()->index(1, 5)));
  QTRY_VERIFY(watch.painted.contains(row1));
}

void FileTableTest::currentRowKeepsItsColour_data() {
  QTest::addColumn<bool>("uploaded");
  QTest::addColumn<QString>("err");
  QTest::addColumn<bool>("noOwner");
  QTest::addColumn<QColor>("background");
  QTest::newRow("uploaded") << true << QString() << false << kUploadedBackground;
  QTest::newRow("message") << false << QString("ERROR API No se pudo subir") << false
                           << kErrorBackground;
  QTest::newRow("no owner") << false << QString() << true << kNoOwnerBackground;
}

void FileTableTest::currentRowKeepsItsColour() {
  QFETCH(bool, uploaded);
  QFETCH(QString, err);
  QFETCH(bool, noOwner);
  QFETCH(QColor, background);
  Table t({Row("/d/a.xml", 1), Row("/d/b.xml", 1)});
  t.rows[0]->SetUploaded(uploaded);
  if (!err.isEmpty()) t.rows[0]->SetErr(err.toStdString());
  if (noOwner) t.rows[0]->SetOutcome(novu::engine::RowOutcome::kNoOwner);
  t.view.SetCurrentRow(0);
  t.view.setFocus();

  const QImage image = t.view.viewport()->grab().toImage();
  const QRect cell = t.view.visualRect(t.view.model()->index(0, kColSize));
  const QColor highlight = t.view.palette().color(QPalette::Active, QPalette::Highlight);
  // Inside the row: the result colour, not the selection's.
  QCOMPARE(image.pixelColor(cell.center().x(), cell.center().y() - 2).rgb(), background.rgb());
  // Its edge: a frame in the selection colour, so the row is still seen as current.
  QCOMPARE(image.pixelColor(cell.center().x(), cell.top()).rgb(), highlight.rgb());
  QCOMPARE(image.pixelColor(cell.center().x(), cell.bottom()).rgb(), highlight.rgb());
  // A row without a result shows the usual selection when it is current.
  t.view.SetCurrentRow(1);
  const QImage after = t.view.viewport()->grab().toImage();
  const QRect plain = t.view.visualRect(t.view.model()->index(1, kColSize));
  QCOMPARE(after.pixelColor(plain.center().x(), plain.center().y() - 2).rgb(), highlight.rgb());
  QCOMPARE(after.pixelColor(cell.center().x(), cell.top()).rgb(), background.rgb());
}

void FileTableTest::longTextsOnOneLineWithTips() {
  const std::string deep =
      "/c/contador/Documentos/Clientes 2023/Distribuidora del Norte SA de CV/"
      "Facturas recibidas/Diciembre/Semana 4/A0F3C2E1-9B8D-4C7A-B6E5-1F2D3C4B5A69.xml";
  const std::string message =
      "ERROR No se pudo subir a cuenta AAA010101AAA - Error en Dorvel APIv4:"
      "{\"error\":\"servicio no disponible, intente mas tarde\"} ";
  Table t({Row(deep, 12), Row("/d/b.xml", 1)});
  t.rows[0]->SetErr(message);

  // Each long cell is drawn on one line: its text's pixels span no more
  // than one line's height (a wrapped text fills two, cut at the row's edge).
  const QImage image = t.view.viewport()->grab().toImage();
  const int line = t.view.fontMetrics().height();
  for (int column : {int(kColPath), int(kColErr)}) {
    const QRect cell = t.view.visualRect(t.view.model()->index(0, column)).adjusted(1, 1, -1, -1);
    int top = cell.bottom() + 1, bottom = cell.top() - 1;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
      for (int x = cell.left(); x <= cell.right(); ++x) {
        if (image.pixelColor(x, y).lightness() < 80) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
    }
    QVERIFY2(bottom >= top, "no text drawn");
    QVERIFY2(bottom - top < line, qPrintable(QString("column %1: text spans %2 px, a line is %3")
                                                 .arg(column)
                                                 .arg(bottom - top + 1)
                                                 .arg(line)));
  }

  // The whole texts are the tool tips of those two cells only.
  struct Tip {
    int row, column;
    QString text;
  } tips[] = {{0, kColPath, QString::fromStdString(deep)},
              {0, kColErr,
               "Cuenta AAA010101AAA: Dorvel respondió con un error: servicio no disponible, "
               "intente mas tarde\n\nDetalle: " +
                   QString::fromStdString(message)},
              {1, kColPath, "/d/b.xml"},
              {1, kColErr, ""},
              {0, kColSize, ""}};
  for (const Tip& tip : tips) {
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    const QPoint at = t.CellCenter(tip.row, tip.column);
    QHelpEvent help(QEvent::ToolTip, at, t.view.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(t.view.viewport(), &help);
    QCOMPARE(QToolTip::isVisible() ? QToolTip::text() : QString(), tip.text);
  }
  QToolTip::hideText();
}

void FileTableTest::openCurrentFile() {
  {
    // An empty list (a scan that found nothing): no current row, nothing opens.
    Table empty({});
    QTest::mouseClick(empty.view.viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(!empty.view.currentIndex().isValid());
    QVERIFY(empty.opened.empty());
  }

  Table t({Row("/d/a b.xml", 1), Row("/d/c.xml", 1)});
  QWidget* vp = t.view.viewport();

  QTest::mouseClick(vp, Qt::LeftButton, {}, t.CellCenter(1, kColPath));
  QCOMPARE(t.opened, std::vector<std::string>{"/d/c.xml"});

  // Any button, also over the empty area below the rows: the current row's file.
  t.view.SetCurrentRow(0);
  QTest::mouseClick(vp, Qt::RightButton, {}, QPoint(10, vp->height() - 5));
  QTest::mouseClick(vp, Qt::MiddleButton, {}, QPoint(10, vp->height() - 5));
  QCOMPARE(t.opened, (std::vector<std::string>{"/d/c.xml", "/d/a b.xml", "/d/a b.xml"}));
}

void FileTableTest::openFailureIsLogged() {
  Table t({Row("/d/a.xml", 1)});
  t.openResult = Error::Of("xdg-open: not found");
  QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {}, t.CellCenter(0, kColPath));
  QCOMPARE(t.opened.size(), std::size_t{1});
  const QString log = novu::testing::TextOf(t.home.LogText());
  QVERIFY2(log.startsWith("error: "), qPrintable(log));
  QVERIFY2(log.endsWith(": Error al tratar de abrir archivo: xdg-open: not found\n"),
           qPrintable(log));
  QCOMPARE(log.count('\n'), 1);
}

// The optional columns and every cell's tip tell what a run found in the
// file and where it went; a row never identified adds nothing to its tips.
void FileTableTest::whereEachRowWent() {
  Table t({Row("/d/a.xml", 1), Row("/d/b.xml", 1), Row("/d/c.xml", 1)});
  t.rows[0]->SetIdentified({"4.0", "AAA010101AAA", "BBB020202BBB", "6F35D3B5-3651"});
  t.rows[0]->AddUploadedTo("AAA010101AAA");
  t.rows[0]->AddUploadedTo("BBB020202BBB");
  t.rows[1]->SetIdentified({"3.3", "", "XAXX010101000", ""});
  t.rows[1]->SetNote("Duplicado: el mismo CFDI");
  const struct {
    int row;
    QStringList cells;  // Versión .. Cuentas
    QString details;
  } cases[] = {
      {0,
       {"4.0", "AAA010101AAA", "BBB020202BBB", "6F35D3B5-3651", "AAA010101AAA, BBB020202BBB"},
       "Versión: 4.0\nEmisor: AAA010101AAA\nReceptor: BBB020202BBB\nUUID: 6F35D3B5-3651\n"
       "Cuentas: AAA010101AAA, BBB020202BBB"},
      {1,
       {"3.3", "", "XAXX010101000", "", ""},
       "Versión: 3.3\nEmisor: (sin RFC)\nReceptor: XAXX010101000\nUUID: (sin timbre)\n"
       "Cuentas: (no se subió a ninguna)"},
      {2, {"", "", "", "", ""}, ""},
  };
  for (const auto& c : cases) {
    for (int col = kFirstOptionalColumn; col < kColumnCount; ++col) {
      QCOMPARE(t.model.index(c.row, col).data().toString(), c.cells[col - kFirstOptionalColumn]);
      QCOMPARE(t.model.index(c.row, col).data(Qt::ToolTipRole).toString(), c.details);
    }
    QCOMPARE(t.model.index(c.row, kColSize).data(Qt::ToolTipRole).toString(), c.details);
    const QString path = QString::fromStdString(t.rows[c.row]->Path);
    QCOMPARE(t.model.index(c.row, kColPath).data(Qt::ToolTipRole).toString(),
             c.details.isEmpty() ? path : path + "\n\n" + c.details);
  }
  QCOMPARE(t.model.index(1, kColErr).data(Qt::ToolTipRole).toString(),
           "Duplicado: el mismo CFDI\n\n" + cases[1].details);

  // The columns sort like the others, by the text they show.
  t.view.horizontalHeader()->showSection(kColReceptor);
  t.ClickHeader(kColReceptor);
  QCOMPARE(Join(Paths(t.rows)), QString("/d/c.xml,/d/a.xml,/d/b.xml"));
}

// A right click on the header opens the menu of the optional columns; each
// entry shows its column, with its width, and hides it again.
void FileTableTest::optionalColumnsFromTheHeaderMenu() {
  Table t({Row("/d/a.xml", 1)});
  QHeaderView* header = t.view.horizontalHeader();
  const auto openMenu = [&]() -> QMenu* {
    const QPoint at(header->sectionViewportPosition(kColSize) + 5, header->height() / 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, header->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(header->viewport(), &event);
    QMenu* menu = t.view.ColumnsMenu();
    if (!QTest::qWaitFor([&] { return QApplication::activePopupWidget() == menu; }, 5000))
      return nullptr;
    return menu;
  };
  const auto click = [&](QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
      if (a->text() == text) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        return true;
      }
    }
    return false;
  };
  QMenu* menu = openMenu();
  QVERIFY(menu);
  QStringList entries;
  for (QAction* a : menu->actions()) {
    entries << a->text();
    QVERIFY(a->isCheckable());
    QVERIFY(!a->isChecked());
  }
  QCOMPARE(entries, (QStringList{"Versión", "Emisor", "Receptor", "UUID", "Cuentas"}));
  QVERIFY(click(menu, "UUID"));
  QTRY_VERIFY(!menu->isVisible());
  QVERIFY(!t.view.isColumnHidden(kColUuid));
  QCOMPARE(t.view.columnWidth(kColUuid), 290);
  QVERIFY(t.view.isColumnHidden(kColCuentas));

  menu = openMenu();
  QVERIFY(menu);
  QVERIFY(click(menu, "UUID"));
  QTRY_VERIFY(t.view.isColumnHidden(kColUuid));
  QVERIFY(!t.view.isColumnHidden(kColErr));
}

QTEST_MAIN(FileTableTest)
#include "gui_filetable_test.moc"
