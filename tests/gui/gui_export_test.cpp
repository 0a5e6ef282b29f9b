// The export of the table's results to a CSV file: the file's bytes, read
// back as a spreadsheet would read them, from the menu action through the
// save dialog; and the box when the file cannot be written.

#include <QAction>
#include <QDate>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>

#include <optional>

#include "gui/filetable.h"
#include "gui/mainwindow.h"
#include "gui/resultsexport.h"
#include "support/widgets.h"
#include "support/window.h"

using novu::engine::FileData;
using novu::engine::FileList;
using namespace novu::gui;
using novu::testing::AnswerBox;
using novu::testing::BoxSeen;
using novu::testing::ConfigHome;
using novu::testing::WhenModal;
using novu::testing::WriteFile;

namespace {

const QByteArray kBom("\xEF\xBB\xBF");
const QByteArray kHeader(
    "\"Archivo\",\"PDF\",\"Tamaño (KB)\",\"Subido\",\"Tiempo (Seg)\",\"Mensaje\",\"Versión\","
    "\"Emisor\",\"Receptor\",\"UUID\",\"Cuentas\",\"Detalle\"\r\n");
// The optional columns of a row never identified, hidden or not.
const QByteArray kNoDetails(",\"\",\"\",\"\",\"\",\"\"");

struct Window : novu::testing::TestWindow {
  // `exportTo` answers the export dialog; unset, the real dialog opens.
  Window(const ConfigHome& home, std::optional<QString> exportTo) {
    WindowSetup setup = novu::testing::SetupFor(home);
    setup.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    if (exportTo) {
      setup.chooseExportFile = [this, exportTo](QWidget* owner, const QString& title,
                                                const QString& suggested) {
        asked.push_back({owner, title, suggested});
        return *exportTo;
      };
    }
    Show(std::move(setup));
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
  }

  QAction* ExportAction() const {
    return novu::testing::WithText<QAction>(w->menuBar(),
                                            QString::fromUtf8("Exportar resultados…"));
  }

  struct Asked {
    QWidget* owner;
    QString title;
    QString suggested;
  };
  std::vector<Asked> asked;
};

QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

std::shared_ptr<FileData> Row(const std::string& path, std::int64_t kb, bool pdf, bool uploaded,
                              double seconds, const std::string& err) {
  auto r = std::make_shared<FileData>(path, kb);
  r->SetIsPdf(pdf);
  r->SetUploaded(uploaded);
  r->SetProccess(seconds);
  r->SetErr(err);
  return r;
}

}  // namespace

class ExportTest : public QObject {
  Q_OBJECT
 private slots:
  void csvField_data();
  void csvField();
  void fileOfTheTable();
  void followsTheTablesOrder();
  void exportFromTheMenu();
  void cancelledDialogWritesNothing();
  void saveDialogProposesACsvFile();
  void unwritableTargetShowsTheReason_data();
  void unwritableTargetShowsTheReason();
};

void ExportTest::csvField_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("field");
  // Every field is quoted, so that a spreadsheet set to another separator
  // (";" in Spanish settings) still reads it whole.
  QTest::newRow("plain") << "C:\\Facturas\\a.xml"
                         << "\"C:\\Facturas\\a.xml\"";
  QTest::newRow("empty") << ""
                         << "\"\"";
  QTest::newRow("comma") << "a,b"
                         << "\"a,b\"";
  QTest::newRow("semicolon, then a formula") << ";=1+1"
                                             << "\";=1+1\"";
  QTest::newRow("quote") << "di\"jo"
                         << "\"di\"\"jo\"";
  QTest::newRow("line feed") << "uno\ndos"
                             << "\"uno\ndos\"";
  QTest::newRow("carriage return") << "uno\rdos"
                                   << "\"uno\rdos\"";
  QTest::newRow("accents stay") << "Facturación/año.xml"
                                << "\"Facturación/año.xml\"";
  QTest::newRow("= formula") << "=SUMA(A1:A9)"
                             << "\"'=SUMA(A1:A9)\"";
  QTest::newRow("+ formula") << "+52 55"
                             << "\"'+52 55\"";
  QTest::newRow("- formula") << "-2+3"
                             << "\"'-2+3\"";
  QTest::newRow("@ formula") << "@SUMA(1)"
                             << "\"'@SUMA(1)\"";
  QTest::newRow("tab first") << "\t=1"
                             << "\"'\t=1\"";
  QTest::newRow("carriage return first") << "\r=1"
                                         << "\"'\r=1\"";
  QTest::newRow("line feed first") << "\n=1"
                                   << "\"'\n=1\"";
  QTest::newRow("full-width =") << QString::fromUtf8("＝1+1") << QString::fromUtf8("\"'＝1+1\"");
  QTest::newRow("full-width +") << QString::fromUtf8("＋52") << QString::fromUtf8("\"'＋52\"");
  QTest::newRow("full-width -") << QString::fromUtf8("－2") << QString::fromUtf8("\"'－2\"");
  QTest::newRow("full-width @") << QString::fromUtf8("＠SUMA(1)")
                                << QString::fromUtf8("\"'＠SUMA(1)\"");
  QTest::newRow("formula with a comma") << "=HIPERVINCULO(\"x\",\"y\")"
                                        << "\"'=HIPERVINCULO(\"\"x\"\",\"\"y\"\")\"";
  QTest::newRow("= inside is no formula") << "a=b"
                                          << "\"a=b\"";
  QTest::newRow("a blank before = stays") << " =1"
                                          << "\" =1\"";
}

void ExportTest::csvField() {
  QFETCH(QString, text);
  QFETCH(QString, field);
  QCOMPARE(CsvField(text), field);
}

void ExportTest::fileOfTheTable() {
  // Rows as an upload leaves them, under Mexican regional settings; the
  // table shows them sorted by path.
  FileList rows;
  FileTableModel model(rows, QLocale(QLocale::Spanish, QLocale::Mexico));
  model.TakeList({
      Row("C:\\Facturas\\a,b.xml", 12, true, true, 1234.5, ""),
      Row("/f/di\"jo\nsi.xml", 3, false, false, 0.25, "open /f/di\"jo\nsi.pdf: Permission denied"),
      Row("=HIPERVINCULO(\"http://x\")\\c.xml", 1, false, false, 0, "@no es un CFDI"),
      Row("/f/Facturación/añejo.xml", 7, true, true, 2, "-Ya existe, línea 2"),
  });
  // Where a row went is exported whether its columns are shown or not.
  rows[0]->SetIdentified({"4.0", "AAA010101AAA", "=XAXX010101000", "C2832671-DA6D"});
  rows[0]->AddUploadedTo("AAA010101AAA");
  rows[0]->AddUploadedTo("BBB020202BBB");
  // A failure of a known kind: the message column explains it, and the
  // last column keeps its exact text. One of no known kind reads the same
  // in both.
  rows[1]->SetErr("open /f/di\"jo\nsi.pdf: Permission denied", novu::ErrorCode::kUnreadable);
  const QByteArray expected =
      kBom + kHeader +
      "\"/f/Facturación/añejo.xml\",\"Sí\",\"7\",\"Sí\",\"2.00\",\"'-Ya existe, línea 2\","
      "\"4.0\",\"AAA010101AAA\",\"'=XAXX010101000\",\"C2832671-DA6D\","
      "\"AAA010101AAA, BBB020202BBB\",\"'-Ya existe, línea 2\"\r\n"
      "\"/f/di\"\"jo\nsi.xml\",\"No\",\"3\",\"No\",\"0.25\",\"No se pudo leer el archivo; revise "
      "que no esté abierto en otro programa y que usted tenga permiso para leerlo\"" +
      kNoDetails + ",\"open /f/di\"\"jo\nsi.pdf: Permission denied\"" +
      "\r\n"
      "\"'=HIPERVINCULO(\"\"http://x\"\")\\c.xml\",\"No\",\"1\",\"No\",\"0.00\",\"'@no es un "
      "CFDI\"" +
      kNoDetails + ",\"'@no es un CFDI\"" +
      "\r\n"
      "\"C:\\Facturas\\a,b.xml\",\"Sí\",\"12\",\"Sí\",\"1,234.50\",\"\"" +
      kNoDetails + ",\"\"\r\n";
  QCOMPARE(ResultsCsv(model), expected);
}

void ExportTest::followsTheTablesOrder() {
  FileList rows;
  FileTableModel model(rows, QLocale::c());
  model.TakeList({Row("a.xml", 5, false, false, 0, ""), Row("b.xml", 9, false, false, 0, ""),
                  Row("c.xml", 1, false, false, 0, "")});
  model.sort(kColSize, Qt::DescendingOrder);
  const QList<QByteArray> lines = ResultsCsv(model).mid(kBom.size()).split('\n');
  QCOMPARE(lines.size(), 5);  // header, three rows, and nothing after the last CR LF
  QVERIFY(lines[1].startsWith("\"b.xml\","));
  QVERIFY(lines[2].startsWith("\"a.xml\","));
  QVERIFY(lines[3].startsWith("\"c.xml\","));
  QCOMPARE(lines[4], QByteArray());
}

void ExportTest::exportFromTheMenu() {
  ConfigHome home;
  const QString dir = home.Path() + "/Facturación";
  WriteFile(dir + "/b.xml", 3000);
  WriteFile(dir + "/a, con coma.xml", 100);
  const QString target = home.Path() + "/salida.csv";
  WriteFile(target, 5);  // an older export is replaced
  Window t(home, target);
  t.LoadFolder(dir);

  const auto watch = WhenModal([](QWidget* modal) { AnswerBox(modal); });
  t.ExportAction()->trigger();
  QVERIFY(!watch.Handled());
  QCOMPARE(t.asked.size(), std::size_t{1});
  QCOMPARE(t.asked[0].owner, static_cast<QWidget*>(t.w.get()));
  QCOMPARE(t.asked[0].title, QString("Exportar resultados"));
  QCOMPARE(
      t.asked[0].suggested,
      QDir::toNativeSeparators(
          dir + QString("/resultados-%1.csv").arg(QDate::currentDate().toString(Qt::ISODate))));

  const QByteArray file = Read(target);
  QVERIFY(file.startsWith(kBom + kHeader));
  QCOMPARE(file, ResultsCsv(*t.w->findChild<FileTableView*>("tableView")->model()));
  const QString text = QString::fromUtf8(file.mid(kBom.size()));
  const QStringList lines = text.split("\r\n");
  QCOMPARE(lines.size(), 4);
  QCOMPARE(lines[1], "\"" + dir + "/a, con coma.xml\",\"No\",\"0\",\"No\",\"0.00\",\"\"" +
                         QString::fromUtf8(kNoDetails) + ",\"\"");
  QCOMPARE(lines[2], "\"" + dir + "/b.xml\",\"No\",\"2\",\"No\",\"0.00\",\"\"" +
                         QString::fromUtf8(kNoDetails) + ",\"\"");
  QCOMPARE(lines[3], QString());
  QVERIFY(home.LogText().isEmpty());
}

void ExportTest::cancelledDialogWritesNothing() {
  ConfigHome home;
  Window t(home, QString());
  const auto watch = WhenModal([](QWidget* modal) { AnswerBox(modal); });
  t.ExportAction()->trigger();
  QCOMPARE(t.asked.size(), std::size_t{1});
  QVERIFY(!watch.Handled());
  QCOMPARE(QDir(home.Path()).entryList(QDir::Files), QStringList());
}

void ExportTest::saveDialogProposesACsvFile() {
  // The real dialog: a save dialog at the folder field's folder with a dated
  // name, and a name typed without ".csv" gets it.
  ConfigHome home;
  const QString dir = home.Path() + "/facturas";
  WriteFile(dir + "/a.xml", 10);
  Window t(home, std::nullopt);
  t.LoadFolder(dir);
  QString title, proposed;
  bool saving = false;
  const auto watch = WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    QVERIFY(dialog);
    title = dialog->windowTitle();
    saving = dialog->acceptMode() == QFileDialog::AcceptSave;
    proposed = dialog->selectedFiles().value(0);
    // Typed into the name field, as a user does: selectFile leaves that
    // field alone once it has the focus, which the shown dialog may give it.
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(name);
    name->setText("informe");
    QMetaObject::invokeMethod(dialog, "accept");
  });
  t.ExportAction()->trigger();
  QVERIFY(watch.Handled());
  QCOMPARE(title, QString("Exportar resultados"));
  QVERIFY(saving);
  QCOMPARE(proposed,
           dir + QString("/resultados-%1.csv").arg(QDate::currentDate().toString(Qt::ISODate)));
  QVERIFY(Read(dir + "/informe.csv").startsWith(kBom + kHeader));
}

void ExportTest::unwritableTargetShowsTheReason_data() {
  // Built so that they fail as root too, who may write anywhere.
  QTest::addColumn<QString>("blocker");  // a file to make, relative to the home
  QTest::addColumn<QString>("target");
  QTest::newRow("folder is a file") << "informes"
                                    << "informes/resultados.csv";
  QTest::newRow("a folder named like the file") << "resultados.csv/dentro"
                                                << "resultados.csv";
}

void ExportTest::unwritableTargetShowsTheReason() {
  QFETCH(QString, blocker);
  QFETCH(QString, target);
  ConfigHome home;
  WriteFile(home.Path() + "/" + blocker, 3);
  const QString path = home.Path() + "/" + target;
  Window t(home, path);
  std::optional<BoxSeen> box;
  const auto watch = WhenModal([&](QWidget* modal) { box = AnswerBox(modal); });
  t.ExportAction()->trigger();
  QVERIFY(watch.Handled());
  QVERIFY(box);
  QCOMPARE(box->icon, QMessageBox::Critical);
  QCOMPARE(box->title, QString("NOVU Dórvel - Subida Masiva de CFDI"));
  QCOMPARE(box->format, Qt::PlainText);
  QVERIFY2(box->text.contains("\n" + path + "\n"), qPrintable(box->text));
  QVERIFY2(box->text.contains("Causa: "), qPrintable(box->text));
  // What stood there stays, and no half-written file is left beside it.
  QCOMPARE(Read(home.Path() + "/" + blocker), QByteArray("xxx"));
  QCOMPARE(QDir(home.Path()).entryList({"*.tmp"}, QDir::Files), QStringList());
}

QTEST_MAIN(ExportTest)
#include "gui_export_test.moc"
