// The main window with its real widgets: layout and texts, folder choice and
// rescans, the form keys, cancel and reset, the menu.

#include <QAction>
#include <QComboBox>
#include <QDate>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QUrl>

#include <optional>
#include <thread>
#include <vector>

#include "config.h"
#include "engine/run_texts.h"
#include "gui/filetable.h"
#include "gui/mainwindow.h"
#include "gui/rundisplay.h"
#include "shell/pictures.h"
#include "shell/settings.h"
#include "support/file_fixtures.h"
#include "support/widgets.h"
#include "support/window.h"

using novu::Error;
using namespace novu::gui;
using novu::testing::AnswerBox;
using novu::testing::BoxSeen;
using novu::testing::ConfigHome;
using novu::testing::WhenModal;
using novu::testing::WriteFile;

namespace {

struct Window : novu::testing::TestWindow {
  explicit Window(const ConfigHome& home, bool pictures = true) {
    if (pictures) novu::shell::initresources({home.Confdir().toStdString()});
    WindowSetup setup = novu::testing::SetupFor(home);
    if (!pictures) setup.confdir = {(home.Path() + "/nothing-here/").toStdString()};
    setup.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    setup.open = [this](const std::string& p) {
      opened.push_back(p);
      return openResult;
    };
    Show(std::move(setup));
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
  }

  QAction* MenuItem(const QString& text) const {
    for (QAction* menu : w->menuBar()->actions()) {
      if (menu->text() != "A&yuda") continue;
      for (QAction* a : menu->menu()->actions()) {
        if (a->text() == text) return a;
      }
    }
    qFatal("no menu item %s", qPrintable(text));
  }
  FileTableView* Table() const { return Find<FileTableView>("tableView"); }
  QStringList RowNames() const {
    QStringList out;
    for (const auto& r : w->Rows()) out << QFileInfo(QString::fromStdString(r->Path)).fileName();
    return out;
  }

  std::vector<std::string> opened;
  Error openResult;
};

// The status after a scan of ThreeFileFolder: its empty XML file is left
// out, and said to be.
const QString kThreeFileStatus =
    QStringLiteral("Status: OK \u00B7 1 archivo XML vacío no se lista");

// Three candidate files and things the scan must leave out.
QString ThreeFileFolder(const ConfigHome& home) {
  const QString dir = home.Path() + "/facturas";
  WriteFile(dir + "/b.xml", 3000);
  WriteFile(dir + "/a.xml", 100);
  WriteFile(dir + "/sub/c.xml", 2048);
  WriteFile(dir + "/a.pdf", 100);
  WriteFile(dir + "/vacio.xml", 0);
  return dir;
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT
 private slots:
  void builtAsDescribed();
  void missingPicturesLeaveWidgetsBare();
  void folderChoiceScansAndSorts();
  void cancelledDialogChangesNothing();
  void folderDialogOpensAtTheFieldsFolder_data();
  void folderDialogOpensAtTheFieldsFolder();
  void enterInFolderField();
  void enterInEmptyFolderFieldLogsError();
  void lastScanToEndDecides();
  void scanFailureIsShownInTheStatus();
  void typedFolderPath_data();
  void typedFolderPath();
  void quotedPathFromTheExplorerIsScanned();
  void enterInPasswordOnlyMovesFocus();
  void missingCredentialsBox();
  void cancelThenReset();
  void aboutBox();
  void aboutText();
  void erroresOpensTheLog();
  void salirClosesTheWindow();
  void runProgressBar();
  void runRowsShownOnceAFrame();
  void mostrarFiltersAndExportsWhatIsShown_data();
  void mostrarFiltersAndExportsWhatIsShown();
  void rememberedFieldsAndADroppedFolder();
  void keyboardOpensTheMenus();
};

void WindowTest::builtAsDescribed() {
  ConfigHome home;
  Window t(home);
  MainWindow* w = t.w.get();
  QCOMPARE(w->objectName(), QString("ventana"));
  QCOMPARE(w->windowTitle(), QString("NOVU Dórvel - Subida Masiva de CFDI"));
  QCOMPARE(w->minimumSize(), QSize(1000, 800));
  QCOMPARE(w->centralWidget()->layout()->contentsMargins(), QMargins(5, 20, 5, 20));

  // "Archivo" holds the export; "Ayuda" is as it always was. Alt and the
  // underlined letter open each.
  QStringList menus;
  for (QAction* menu : w->menuBar()->actions()) {
    QStringList items;
    for (QAction* a : menu->menu()->actions()) {
      items << (a->isSeparator() ? QString("--") : a->text());
      QVERIFY(a->shortcut().isEmpty() && a->icon().isNull() && !a->isCheckable());
    }
    menus << menu->text() + ": " + items.join(", ");
  }
  QCOMPARE(menus, QStringList({"&Archivo: Exportar resultados\u2026",
                               "A&yuda: Errores, Acerca de, --, Salir"}));

  QPushButton* folder = t.Button("Seleccione Carpeta con CFDIs");
  QCOMPARE(folder->font().pointSize(), 14);
  QVERIFY(folder->font().bold());
  QCOMPARE(folder->maximumWidth(), 400);
  QCOMPARE(folder->minimumHeight(), 40);
  QVERIFY(!folder->icon().isNull());
  QVERIFY(!t.Find<QLabel>("logo")->pixmap().isNull());
  QCOMPARE(t.Find<QLabel>("logo")->pixmap().size(), QSize(199, 70));

  QPushButton* upload = t.Find<QPushButton>("pblogin");
  QCOMPARE(upload->text(), QString("Subir a Dorvel"));
  QVERIFY(!upload->icon().isNull());
  QCOMPARE(upload->minimumSize(), QSize(150, 15));
  t.Button("Reiniciar");
  t.Button("Cancelar");

  QCOMPARE(t.Find<QLineEdit>("password")->echoMode(), QLineEdit::Password);
  QVERIFY(t.Find<QLineEdit>("correo")->text().isEmpty());
  QVERIFY(t.Find<QLineEdit>("le")->text().isEmpty());
  QCOMPARE(t.Find<QFrame>("separador")->frameShape(), QFrame::HLine);
  QCOMPARE(t.Find<QFrame>("separador")->height(), 2);
  QCOMPARE(t.Find<QProgressBar>("progressbar")->value(), 0);
  QVERIFY(t.Text("labp").isEmpty());

  QLabel* status = t.Find<QLabel>("lbstatus");
  QCOMPARE(status->text(), QString("Status: OK"));
  QCOMPARE(status->alignment(), Qt::AlignCenter);
  QCOMPARE(status->minimumWidth(), 400);

  // Labels in reading order, as the rows lay them out; the "&" only marks
  // the mnemonic's letter, which is drawn underlined.
  QStringList labels;
  for (QLabel* l : w->centralWidget()->findChildren<QLabel*>()) {
    if (!l->text().isEmpty()) labels << l->text();
  }
  QCOMPARE(labels,
           QStringList({"&Usuario:", "&Contraseña:", "&Directorio:", "Status: OK", "&Mostrar:"}));

  // Widths fit the longest texts at this font (gui_laptop_test); here the
  // order, the texts and the fixed widths.
  const struct {
    const char* name;
    const char* text;
  } items4[] = {{"sbitotal", "Total de XML: 0"},
                {"sbitotaltamano", "0 CFDI's / 0.00 MB Subidos"},
                {"sbistatus", ""},
                {"sbitiempo", ""}};
  int lastX = -1;
  for (const auto& item : items4) {
    QLabel* l = t.Find<QLabel>(item.name);
    QCOMPARE(l->parentWidget(), static_cast<QWidget*>(w->statusBar()));
    QCOMPARE(l->minimumWidth(), l->maximumWidth());
    QCOMPARE(l->text(), QString(item.text));
    QVERIFY(l->toolTip().isEmpty());
    QVERIFY(l->x() > lastX);
    lastX = l->x();
  }
  QCOMPARE(t.Table()->model()->rowCount(), 0);
}

void WindowTest::missingPicturesLeaveWidgetsBare() {
  ConfigHome home;
  Window t(home, /*pictures=*/false);
  QVERIFY(t.Button("Seleccione Carpeta con CFDIs")->icon().isNull());
  QVERIFY(t.Find<QPushButton>("pblogin")->icon().isNull());
  QVERIFY(t.Find<QLabel>("logo")->pixmap().isNull());
  QVERIFY(home.LogText().isEmpty());
}

void WindowTest::folderChoiceScansAndSorts() {
  ConfigHome home;
  const QString dir = ThreeFileFolder(home);
  Window t(home);
  QString dialogTitle;
  const auto watch = WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    QVERIFY(dialog);
    dialogTitle = dialog->windowTitle();
    dialog->setDirectory(dir);
    QMetaObject::invokeMethod(dialog, "accept");
  });
  QTest::mouseClick(t.Button("Seleccione Carpeta con CFDIs"), Qt::LeftButton);
  QVERIFY(watch.Handled());
  QCOMPARE(dialogTitle, QString("Seleccione carpeta con CFDIs"));
  QCOMPARE(t.Find<QLineEdit>("le")->text(), dir);
  QCOMPARE(t.Text("lbstatus"), QString("Status: Cargando Archivos..."));

  QVERIFY(t.WaitScans());
  QCOMPARE(t.Text("lbstatus"), kThreeFileStatus);
  QCOMPARE(t.Text("sbitotal"), QString("Total de XML: 3 "));
  QCOMPARE(t.Text("sbistatus"), QString());
  QCOMPARE(t.RowNames(), QStringList({"a.xml", "b.xml", "c.xml"}));
  QCOMPARE(t.Table()->currentIndex().row(), 0);
  QCOMPARE(t.Table()->model()->index(1, kColSize).data().toString(), QString("2"));
  QVERIFY(home.LogText().isEmpty());
}

void WindowTest::cancelledDialogChangesNothing() {
  ConfigHome home;
  const QString dir = ThreeFileFolder(home);
  Window t(home);
  QTest::keyClicks(t.Find<QLineEdit>("le"), dir);
  QTest::keyClick(t.Find<QLineEdit>("le"), Qt::Key_Return);
  QVERIFY(t.WaitScans());
  QSignalSpy applied(t.w.get(), &MainWindow::scanApplied);

  const auto watch = WhenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
  QTest::mouseClick(t.Button("Seleccione Carpeta con CFDIs"), Qt::LeftButton);
  QVERIFY(watch.Handled());
  // A scan starts, if at all, as the dialog returns: none is pending, so none
  // can apply later.
  QCOMPARE(t.w->ScansPending(), 0);
  QCOMPARE(applied.size(), 0);
  QCOMPARE(t.Find<QLineEdit>("le")->text(), dir);
  QCOMPARE(t.Text("lbstatus"), kThreeFileStatus);
  QCOMPARE(t.RowNames().size(), 3);
}

void WindowTest::folderDialogOpensAtTheFieldsFolder_data() {
  QTest::addColumn<QString>("field");  // relative to the test's home; "" for none
  QTest::addColumn<bool>("atField");
  QTest::newRow("empty field") << QString() << false;
  QTest::newRow("a folder") << QString("facturas") << true;
  QTest::newRow("a folder that is gone") << QString("no-existe") << false;
  QTest::newRow("a file") << QString("facturas/a.xml") << false;
}

void WindowTest::folderDialogOpensAtTheFieldsFolder() {
  QFETCH(QString, field);
  QFETCH(bool, atField);
  ConfigHome home;
  ThreeFileFolder(home);
  Window t(home);
  const QString typed = field.isEmpty() ? QString() : home.Path() + "/" + field;
  t.Find<QLineEdit>("le")->setText(typed);
  // Documents when the user has that folder, else home; never the program's
  // working folder.
  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!QFileInfo(documents).isDir()) documents = QDir::homePath();
  QVERIFY(QDir(documents) != QDir::current());

  QString opened;
  const auto watch = WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    QVERIFY(dialog);
    opened = dialog->directory().absolutePath();
    dialog->reject();
  });
  QTest::mouseClick(t.Button("Seleccione Carpeta con CFDIs"), Qt::LeftButton);
  QVERIFY(watch.Handled());
  QCOMPARE(QDir(opened), QDir(atField ? typed : documents));
  QCOMPARE(t.Find<QLineEdit>("le")->text(), typed);
}

void WindowTest::enterInFolderField() {
  ConfigHome home;
  const QString dir = ThreeFileFolder(home);
  Window t(home);
  QLineEdit* le = t.Find<QLineEdit>("le");
  QSignalSpy applied(t.w.get(), &MainWindow::scanApplied);

  QTest::keyClicks(le, dir);
  // Typing would start a scan as each key arrives; none is pending.
  QCOMPARE(t.w->ScansPending(), 0);
  QCOMPARE(applied.size(), 0);

  QTest::keyClick(le, Qt::Key_Return);
  QCOMPARE(t.Text("lbstatus"), QString("Status: OK"));
  QVERIFY(t.WaitScans());
  QCOMPARE(applied.size(), 1);
  QCOMPARE(t.Text("lbstatus"), kThreeFileStatus);
  QCOMPARE(t.Text("sbitotal"), QString("Total de XML: 3 "));
  QCOMPARE(t.RowNames(), QStringList({"a.xml", "b.xml", "c.xml"}));

  // The keypad's Enter too, and each press is its own task.
  QTest::keyClick(le, Qt::Key_Enter);
  QTest::keyClick(le, Qt::Key_Return);
  QVERIFY(t.WaitScans());
  QCOMPARE(applied.size(), 3);
  QVERIFY(home.LogText().isEmpty());
}

void WindowTest::enterInEmptyFolderFieldLogsError() {
  ConfigHome home;
  const QString dir = ThreeFileFolder(home);
  Window t(home);
  QLineEdit* le = t.Find<QLineEdit>("le");
  QTest::keyClicks(le, dir);
  QTest::keyClick(le, Qt::Key_Return);
  QVERIFY(t.WaitScans());
  QCOMPARE(t.RowNames().size(), 3);

  le->clear();
  QTest::keyClick(le, Qt::Key_Return);
  QVERIFY(t.WaitScans());
  QCOMPARE(t.w->Rows().size(), std::size_t{0});
  QCOMPARE(t.Table()->model()->rowCount(), 0);
  QVERIFY(!t.Table()->currentIndex().isValid());
  QCOMPARE(t.Text("sbitotal"), QString("Total de XML: 0 "));
  const QString log = novu::testing::TextOf(home.LogText());
  QCOMPARE(log.count('\n'), 1);
  QVERIFY2(log.startsWith("error: "), qPrintable(log));
}

void WindowTest::lastScanToEndDecides() {
  ConfigHome home;
  const QString big = home.Path() + "/grande";
  for (int i = 0; i < 3000; ++i)
    WriteFile(QString("%1/f%2.xml").arg(big).arg(i, 5, 10, QChar('0')), 1);
  const QString small = ThreeFileFolder(home);
  Window t(home);
  QLineEdit* le = t.Find<QLineEdit>("le");

  // Record what the table held after each block; the last one must stay.
  std::vector<std::size_t> counts;
  connect(t.w.get(), &MainWindow::scanApplied, [&] { counts.push_back(t.w->Rows().size()); });
  le->setText(big);
  QTest::keyClick(le, Qt::Key_Return);
  le->setText(small);
  QTest::keyClick(le, Qt::Key_Return);
  QVERIFY(t.WaitScans());
  QCOMPARE(counts.size(), std::size_t{2});
  QCOMPARE(t.w->Rows().size(), counts.back());
  QCOMPARE(static_cast<std::size_t>(t.Table()->model()->rowCount()), counts.back());
  QCOMPARE(t.Text("sbitotal"), QString("Total de XML: %1 ").arg(counts.back()));
  std::sort(counts.begin(), counts.end());
  QCOMPARE(counts, (std::vector<std::size_t>{3, 3000}));
}

// A walk that stopped part way keeps the rows found before the failure, and
// the status label says so, in the error colour, until a scan ends cleanly.
void WindowTest::scanFailureIsShownInTheStatus() {
  ConfigHome home;
  // Removed with a walk that reaches below the path length limit, as the
  // configuration folder's own removal does not.
  novu::testing::TempFolder deep;
  const QString dir = QString::fromStdString(deep.path()) + "/roto";
  WriteFile(dir + "/a.xml", 100);
  novu::testing::MakeFolderChainTooDeepToOpen(dir.toStdString(), "b");
  WriteFile(dir + "/c.xml", 100);
  const QString good = ThreeFileFolder(home);
  Window t(home);
  // Picks `folder` in the real folder dialog.
  const auto choose = [&t](const QString& folder) {
    const auto watch = WhenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      QVERIFY(dialog);
      dialog->setDirectory(folder);
      QMetaObject::invokeMethod(dialog, "accept");
    });
    QTest::mouseClick(t.Button("Seleccione Carpeta con CFDIs"), Qt::LeftButton);
    QVERIFY(watch.Handled());
  };
  QLabel* status = t.Find<QLabel>("lbstatus");
  const QColor normal = status->palette().color(QPalette::WindowText);
  QVERIFY(normal != kStatusErrorColor);
  const auto failureShown = [&] {
    // In plain words, with the error log's last line as the tip's detail.
    const QString log = novu::testing::TextOf(home.LogText()).trimmed().split('\n').last();
    const QString shown = status->text();
    QCOMPARE(shown, "Status: No se pudo leer toda la carpeta «" + dir +
                        "»; la lista puede estar incompleta. Revise que usted tenga permiso "
                        "para abrir sus subcarpetas");
    const QString detail = status->toolTip().section("\n\nDetalle: ", 1);
    QVERIFY2(detail.startsWith("open " + dir + "/b/"), qPrintable(status->toolTip()));
    QVERIFY2(log.endsWith(": " + detail), qPrintable(log));
    QCOMPARE(status->palette().color(QPalette::WindowText), kStatusErrorColor);
    QCOMPARE(t.RowNames(), QStringList({"a.xml"}));
  };

  // Each of the three ways to scan shows it: the folder choice, Enter in the
  // folder field and "Reiniciar".
  choose(dir);
  QVERIFY(t.WaitScans());
  failureShown();
  QCOMPARE(t.Text("sbitotal"), QString("Total de XML: 1 "));
  QLineEdit* le = t.Find<QLineEdit>("le");
  QCOMPARE(le->text(), dir);
  QTest::keyClick(le, Qt::Key_Return);
  QVERIFY(t.WaitScans());
  failureShown();
  t.Button("Reiniciar")->click();
  QVERIFY(t.WaitScans());
  failureShown();
  QCOMPARE(t.Text("sbitotal"), QString("Total de XML: 0"));

  // The long failure text neither widens the window nor squeezes the label
  // out of its row.
  QVERIFY2(t.w->minimumSizeHint().width() <= 1000,
           qPrintable(QString::number(t.w->minimumSizeHint().width())));
  QVERIFY(status->isVisible());
  QVERIFY(status->width() >= 400);
  QVERIFY(status->geometry().right() <= status->parentWidget()->width());

  // The next scan that ends cleanly, of whatever kind, puts it back.
  le->setText(good);
  QTest::keyClick(le, Qt::Key_Return);
  QVERIFY(t.WaitScans());
  QCOMPARE(status->text(), kThreeFileStatus);
  QCOMPARE(status->palette().color(QPalette::WindowText), normal);
  QCOMPARE(t.RowNames().size(), 3);

  // And a folder choice that fails after a clean one shows it again.
  choose(dir);
  QVERIFY(t.WaitScans());
  failureShown();
  choose(good);
  QCOMPARE(status->text(), QString("Status: Cargando Archivos..."));
  QCOMPARE(status->palette().color(QPalette::WindowText), normal);
  QVERIFY(t.WaitScans());
  QCOMPARE(status->text(), kThreeFileStatus);
  QCOMPARE(status->palette().color(QPalette::WindowText), normal);
}

void WindowTest::typedFolderPath_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("folder");
  QTest::newRow("plain") << "C:\\Facturas"
                         << "C:\\Facturas";
  QTest::newRow("copied as path") << "\"C:\\Mis Facturas\\2024\""
                                  << "C:\\Mis Facturas\\2024";
  QTest::newRow("blanks around the quotes") << "  \"/srv/a b\"\t "
                                            << "/srv/a b";
  QTest::newRow("blanks around a bare path") << "  /srv/a b  "
                                             << "/srv/a b";
  QTest::newRow("blanks inside the quotes stay") << "\" /srv/x \""
                                                 << " /srv/x ";
  QTest::newRow("only one pair comes off") << "\"\"/srv/x\"\""
                                           << "\"/srv/x\"";
  QTest::newRow("an opening quote alone stays") << "\"/srv/x"
                                                << "\"/srv/x";
  QTest::newRow("a lone quote stays") << "\""
                                      << "\"";
  QTest::newRow("empty quotes") << "\"\""
                                << "";
  QTest::newRow("blank") << "   "
                         << "";
}

void WindowTest::typedFolderPath() {
  QFETCH(QString, typed);
  QFETCH(QString, folder);
  QCOMPARE(TypedFolderPath(typed), folder);
}

// The file explorer's "copy as path" quotes the path; pasted with blanks
// around it and Enter pressed, that folder is scanned and shown bare.
void WindowTest::quotedPathFromTheExplorerIsScanned() {
  ConfigHome home;
  const QString dir = ThreeFileFolder(home);
  Window t(home);
  QLineEdit* le = t.Find<QLineEdit>("le");
  le->setText("  \"" + dir + "\" ");
  QTest::keyClick(le, Qt::Key_Return);
  QVERIFY(t.WaitScans());
  QCOMPARE(t.RowNames(), QStringList({"a.xml", "b.xml", "c.xml"}));
  QCOMPARE(le->text(), dir);
  QCOMPARE(t.Text("lbstatus"), kThreeFileStatus);
  QVERIFY(home.LogText().isEmpty());

  // "Reiniciar" takes the field the same way.
  le->setText("\"" + dir + "\"");
  t.Button("Reiniciar")->click();
  QVERIFY(t.WaitScans());
  QCOMPARE(t.RowNames().size(), 3);
  QCOMPARE(le->text(), dir);
  QVERIFY(home.LogText().isEmpty());
}

void WindowTest::enterInPasswordOnlyMovesFocus() {
  ConfigHome home;
  Window t(home);
  QLineEdit* password = t.Find<QLineEdit>("password");
  password->setFocus();
  // An upload would have complained about the missing e-mail in a box, shown
  // while the key is handled; the watch closes it, so the test cannot hang.
  const auto watch = WhenModal([](QWidget* modal) { modal->close(); });
  QTest::keyClicks(password, "secreto");
  QTest::keyClick(password, Qt::Key_Return);
  QTRY_VERIFY(t.Find<QPushButton>("pblogin")->hasFocus());
  QCOMPARE(password->text(), QString("secreto"));
  QVERIFY(!watch.Handled());
  QVERIFY(!t.w->UploadRunning());
}

void WindowTest::missingCredentialsBox() {
  ConfigHome home;
  const QString dir = ThreeFileFolder(home);
  Window t(home);
  QLineEdit* le = t.Find<QLineEdit>("le");
  le->setText(dir);
  QTest::keyClick(le, Qt::Key_Return);
  QVERIFY(t.WaitScans());
  QTest::keyClicks(t.Find<QLineEdit>("correo"), "demo@novu.mx");
  std::optional<BoxSeen> box;
  const auto watch = WhenModal([&](QWidget* modal) { box = AnswerBox(modal); });
  QTest::mouseClick(t.Find<QPushButton>("pblogin"), Qt::LeftButton);
  QVERIFY(watch.Handled());
  QVERIFY(box);
  QCOMPARE(box->title, QString("NOVU Dórvel - Subida Masiva de CFDI"));
  QCOMPARE(box->text, QString("Obligatorio indicar Usuario y Contraseña"));
  QCOMPARE(box->icon, QMessageBox::Critical);
  QVERIFY(!t.w->UploadRunning());
  QVERIFY(home.LogText().isEmpty());
}

void WindowTest::cancelThenReset() {
  ConfigHome home;
  const QString dir = ThreeFileFolder(home);
  Window t(home);
  t.Find<QLineEdit>("le")->setText(dir);
  t.Find<QLabel>("sbitiempo")->setText("  9.99 Segundos");
  t.Find<QProgressBar>("progressbar")->setValue(40);

  QTest::mouseClick(t.Button("Cancelar"), Qt::LeftButton);
  QVERIFY(t.w->CancelRequested());
  QCOMPARE(t.w->ScansPending(), 0);
  QCOMPARE(t.Text("sbitiempo"), QString("  9.99 Segundos"));

  QTest::mouseClick(t.Button("Reiniciar"), Qt::LeftButton);
  QVERIFY(t.w->CancelRequested());  // cleared only when the reset's block runs
  QVERIFY(t.WaitScans());
  QVERIFY(!t.w->CancelRequested());
  QCOMPARE(t.RowNames(), QStringList({"a.xml", "b.xml", "c.xml"}));
  QCOMPARE(t.Text("sbitotal"), QString("Total de XML: 0"));
  QCOMPARE(t.Text("sbitotaltamano"), QString("0 CFDI's / 0.00 MB Subidos"));
  QCOMPARE(t.Text("sbitiempo"), QString());
  QCOMPARE(t.Text("sbistatus"), QString());
  QCOMPARE(t.Find<QProgressBar>("progressbar")->value(), 0);
  QCOMPARE(t.Text("lbstatus"), kThreeFileStatus);
}

void WindowTest::aboutBox() {
  ConfigHome home;
  Window t(home);
  std::optional<BoxSeen> box;
  const auto watch = WhenModal([&](QWidget* modal) { box = AnswerBox(modal); });
  t.MenuItem("Acerca de")->trigger();
  QVERIFY(watch.Handled());
  QVERIFY(box);
  QCOMPARE(box->title, QString("Acerca de"));
  QCOMPARE(box->icon, QMessageBox::Information);
  QCOMPARE(box->text, AboutText(QDate::currentDate().year()));
  QVERIFY(box->text.split('\n')[3].endsWith(QString("-%1").arg(QDate::currentDate().year())));
}

void WindowTest::aboutText() {
  // The program and its version first, then the maker's five lines.
  const QStringList all = AboutText(2031).split('\n');
  QCOMPARE(all.size(), 7);
  QCOMPARE(all[0], " NOVU Dórvel, versión " + QString::fromUtf8(novu::config::kVersion));
  QCOMPARE(all[1], QString());
  const QStringList lines = all.mid(2);
  QVERIFY(lines[0].startsWith(" Talvenorex"));
  QVERIFY(lines[1].startsWith(' '));
  QVERIFY(lines[1].endsWith("2018-2031"));
  QCOMPARE(lines[2], QString());
  QVERIFY(lines[3].startsWith(" Reportar Fallos: https://"));
  QVERIFY(lines[4].startsWith(" Más Información: https://"));
  QVERIFY(!AboutText(2031).endsWith('\n'));
}

void WindowTest::erroresOpensTheLog() {
  ConfigHome home;
  Window t(home);
  t.MenuItem("Errores")->trigger();
  QCOMPARE(t.opened, std::vector<std::string>{(home.Confdir() + "error.log").toStdString()});
  QVERIFY(home.LogText().isEmpty());

  t.openResult = Error::Of("exec: rundll32: not found");
  t.MenuItem("Errores")->trigger();
  const QString log = novu::testing::TextOf(home.LogText());
  QVERIFY2(log.endsWith(": Error al tratar de abrir error.log: exec: rundll32: not found\n"),
           qPrintable(log));
  QVERIFY(!QApplication::activeModalWidget());
}

void WindowTest::salirClosesTheWindow() {
  ConfigHome home;
  Window t(home);
  QSignalSpy closed(t.w.get(), &MainWindow::closed);
  t.MenuItem("Salir")->trigger();
  QCOMPARE(closed.size(), 1);
  QVERIFY(!t.w->isVisible());
}

void WindowTest::runProgressBar() {
  ConfigHome home;
  Window t(home);
  QProgressBar* pb = t.Find<QProgressBar>("progressbar");
  WindowRunDisplay::Widgets widgets;
  widgets.progressBar = pb;
  widgets.table = t.Find<FileTableView>("tableView");
  widgets.uploadTotals = t.Find<QLabel>("sbitotaltamano");
  widgets.elapsed = t.Find<QLabel>("sbitiempo");
  widgets.processed = t.Find<QLabel>("sbistatus");
  WindowRunDisplay display(widgets);

  display.RunStarted(4);
  QCOMPARE(pb->minimum(), 0);
  QCOMPARE(pb->maximum(), 4);
  // A batch's count waits for the next frame; the run's end shows it at once.
  display.BatchDone(2);
  display.RunEnded(0, 0);
  QCOMPARE(pb->value(), 2);
  // A value past the end of the range fills the bar, which would ignore it.
  display.BatchDone(6);
  display.RunEnded(0, 0);
  QCOMPARE(pb->value(), 4);

  // A run over no rows leaves an empty bar, not a busy animation that would
  // suggest work still going on; a reset keeps it that way.
  display.RunStarted(0);
  QVERIFY(pb->minimum() < pb->maximum());
  QVERIFY(pb->value() <= pb->minimum());
  QTest::mouseClick(t.Button("Reiniciar"), Qt::LeftButton);
  QVERIFY(t.WaitScans());
  QVERIFY(pb->minimum() < pb->maximum());
  QCOMPARE(pb->value(), 0);
}

// Rows finished on a worker thread: the worker never waits for the window,
// and the next frame shows the state the rows left, as if each had been shown
// in turn.
void WindowTest::runRowsShownOnceAFrame() {
  ConfigHome home;
  const QString dir = ThreeFileFolder(home);
  Window t(home);
  QTest::keyClicks(t.Find<QLineEdit>("le"), dir);
  QTest::keyClick(t.Find<QLineEdit>("le"), Qt::Key_Return);
  QVERIFY(t.WaitScans());
  QProgressBar* pb = t.Find<QProgressBar>("progressbar");
  WindowRunDisplay display({pb, t.Table(), t.Find<QLabel>("sbitotaltamano"),
                            t.Find<QLabel>("sbitiempo"), t.Find<QLabel>("sbistatus")});
  display.RunStarted(3);

  novu::engine::RunTotals first, second;
  first = {1, 600, 2, 3};
  second = {2, 1200, 4.5, 3};
  const auto rowDone = [](int row, bool lastRow, const novu::engine::RunTotals* totals, int ended) {
    novu::engine::RunDisplay::FinishedRow r;
    r.row = row;
    r.lastRow = lastRow;
    r.cfdi = totals != nullptr;
    if (totals) r.totals = *totals;
    r.ended = ended;
    return r;
  };
  const auto fromWorker = [&](const std::vector<novu::engine::RunDisplay::FinishedRow>& rows) {
    std::thread worker([&] {
      for (const auto& r : rows) display.RowDone(r);
    });
    worker.join();  // returns without the window thread's help
  };

  // The texts of the last CFDI stay when a later row was none.
  fromWorker(
      {rowDone(1, false, &first, 1), rowDone(0, false, &second, 2), rowDone(1, false, nullptr, 3)});
  QCOMPARE(pb->value(), 0);  // nothing shown before the frame
  QVERIFY(QTest::qWaitFor([&] { return pb->value() == 3; }));
  QCOMPARE(t.Table()->currentIndex().row(), 1);
  QCOMPARE(t.Text("sbitotaltamano"),
           QString::fromStdString(novu::engine::UploadTotalsText(second)));
  QCOMPARE(t.Text("sbitiempo"), QString("  4.50 Segundos"));
  QCOMPARE(t.Text("sbistatus"), QString("2 XML Procesados de 3 Totales"));

  // After the list's last row the table goes back to row 0; a batch's exact
  // count, told after its workers, is the value shown.
  fromWorker({rowDone(2, true, nullptr, 2)});
  display.BatchDone(3);
  QVERIFY(QTest::qWaitFor([&] { return t.Table()->currentIndex().row() == 0; }));
  QCOMPARE(pb->value(), 3);

  // The run's end shows at once what still waited for a frame, then ends on
  // row 0 with the run's time.
  fromWorker({rowDone(2, false, &first, 3)});
  std::thread coordinator([&] { display.RunEnded(3, 7.25); });
  QVERIFY(QTest::qWaitFor([&] { return t.Text("sbitiempo") == "  7.25 Segundos"; }));
  coordinator.join();
  QCOMPARE(t.Table()->currentIndex().row(), 0);
  QCOMPARE(t.Text("sbistatus"), QString("1 XML Procesados de 3 Totales"));

  // A closing window is left alone.
  display.Close();
  fromWorker({rowDone(1, false, &second, 3)});
  display.RunEnded(3, 9);
  QCOMPARE(t.Text("sbitiempo"), QString("  7.25 Segundos"));
}

void WindowTest::mostrarFiltersAndExportsWhatIsShown_data() {
  QTest::addColumn<QString>("choice");
  QTest::addColumn<QStringList>("shown");
  QTest::newRow("Todos") << "Todos" << QStringList{"a.xml", "b.xml", "c.xml", "d.xml", "e.xml"};
  QTest::newRow("Con error") << "Con error" << QStringList{"b.xml", "e.xml"};
  QTest::newRow("Sin cuenta") << "Sin cuenta" << QStringList{"c.xml"};
  QTest::newRow("No son CFDI") << "No son CFDI" << QStringList{};
  QTest::newRow("Subidos") << "Subidos" << QStringList{"a.xml"};
  QTest::newRow("Ya subidos") << "Ya subidos" << QStringList{"d.xml"};
}

// "Mostrar" shows the rows of one outcome, in the table's order, follows a
// run's outcomes as they change, and the export writes what is shown.
void WindowTest::mostrarFiltersAndExportsWhatIsShown() {
  QFETCH(QString, choice);
  QFETCH(QStringList, shown);
  ConfigHome home;
  const QString dir = home.Path() + "/f";
  for (const char* name : {"a", "b", "c", "d", "e"}) WriteFile(dir + "/" + name + ".xml", 10);
  QString exportTo;
  novu::api::Client client("");  // no service: nothing here logs in
  WindowSetup setup;
  setup.confdir = {home.Confdir().toStdString()};
  setup.locale = QLocale(QLocale::English, QLocale::UnitedStates);
  setup.log = home.Log();
  setup.client = &client;
  setup.chooseExportFile = [&](QWidget*, const QString&, const QString&) { return exportTo; };
  MainWindow w(std::move(setup));
  w.show();
  QLineEdit* le = novu::testing::Find<QLineEdit>(&w, "le");
  le->setText(dir);
  QTest::keyClick(le, Qt::Key_Return);
  QVERIFY(QTest::qWaitFor([&] { return w.ScansPending() == 0; }, 20000));
  using novu::engine::RowOutcome;
  const RowOutcome outcomes[] = {RowOutcome::kUploaded, RowOutcome::kFailed, RowOutcome::kNoOwner,
                                 RowOutcome::kAlreadyUploaded, RowOutcome::kPending};
  for (int r = 0; r < 4; ++r) w.Rows()[std::size_t(r)]->SetOutcome(outcomes[r]);

  auto* mostrar = novu::testing::Find<QComboBox>(&w, "mostrar");
  QStringList choices;
  for (int i = 0; i < mostrar->count(); ++i) choices << mostrar->itemText(i);
  QCOMPARE(choices, QStringList({"Todos", "Con error", "Sin cuenta", "No son CFDI", "Subidos",
                                 "Ya subidos"}));
  mostrar->setCurrentText(choice);
  // The last row fails now, as a run's worker would leave it; the next
  // frame of the run takes it in.
  w.Rows()[4]->SetOutcome(RowOutcome::kFailed);
  auto* tv = novu::testing::Find<FileTableView>(&w, "tableView");
  tv->Shown()->Refresh();
  const auto names = [&] {
    QStringList out;
    for (int r = 0; r < tv->model()->rowCount(); ++r)
      out << QFileInfo(tv->model()->index(r, kColPath).data().toString()).fileName();
    return out;
  };
  QCOMPARE(names(), shown);

  exportTo = home.Path() + "/mostrados.csv";
  for (QAction* menu : w.menuBar()->actions()) {
    for (QAction* a : menu->menu()->actions())
      if (a->text().startsWith("Exportar")) a->trigger();
  }
  QFile csv(exportTo);
  QVERIFY(csv.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(csv.readAll()).split("\r\n", Qt::SkipEmptyParts);
  QCOMPARE(lines.size(), 1 + shown.size());  // the header, then each row shown
  for (int i = 0; i < shown.size(); ++i)
    QVERIFY2(lines[i + 1].contains(shown[i]), qPrintable(lines[i + 1]));
}

// The e-mail and the folder of the last time are there at the start, the
// folder dialog opens at that folder, a folder dropped from the file
// explorer is scanned, and at the close both are kept, the password never.
void WindowTest::rememberedFieldsAndADroppedFolder() {
  ConfigHome home;
  const QString before = ThreeFileFolder(home);
  const QString dropped = home.Path() + "/soltada";
  WriteFile(dropped + "/x.xml", 10);
  novu::shell::Settings settings;
  settings.Set(kSettingCorreo, {"contador@despacho.mx", {}});
  settings.Set(kSettingCarpeta, {before.toStdString(), {}});
  settings.Set("otra", {"se queda", {}});
  QString dialogStart;
  novu::api::Client client("");  // no service: nothing here logs in
  WindowSetup setup;
  setup.confdir = {home.Confdir().toStdString()};
  setup.log = home.Log();
  setup.client = &client;
  setup.settings = &settings;
  setup.chooseFolder = [&](QWidget*, const QString&, const QString& start) {
    dialogStart = start;
    return QString();
  };
  auto w = std::make_unique<MainWindow>(std::move(setup));
  w->show();
  QCOMPARE(novu::testing::Find<QLineEdit>(w.get(), "correo")->text(),
           QString("contador@despacho.mx"));
  QCOMPARE(novu::testing::Find<QLineEdit>(w.get(), "le")->text(), before);
  QCOMPARE(novu::testing::Find<QLineEdit>(w.get(), "password")->text(), QString());
  novu::testing::Button(w.get(), "Seleccione Carpeta con CFDIs")->click();
  QCOMPARE(dialogStart, QDir::toNativeSeparators(before));

  // A folder dropped onto the window, as the file explorer drops it.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(dropped)});
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w.get(), &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w.get(), &drop);
  QVERIFY(drop.isAccepted());
  QVERIFY(QTest::qWaitFor([&] { return w->ScansPending() == 0; }, 20000));
  QCOMPARE(novu::testing::Find<QLineEdit>(w.get(), "le")->text(),
           QDir::toNativeSeparators(dropped));
  QCOMPARE(int(w->Rows().size()), 1);
  // A file is no folder to choose.
  QMimeData file;
  file.setUrls({QUrl::fromLocalFile(dropped + "/x.xml")});
  QDragEnterEvent refused(QPoint(50, 50), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w.get(), &refused);
  QVERIFY(!refused.isAccepted());

  auto* correo = novu::testing::Find<QLineEdit>(w.get(), "correo");
  correo->clear();
  QTest::keyClicks(correo, "otro@despacho.mx");
  QTest::keyClicks(novu::testing::Find<QLineEdit>(w.get(), "password"), "secreto");
  w->close();
  QCOMPARE(settings.Value(kSettingCorreo), std::string("otro@despacho.mx"));
  QCOMPARE(settings.Value(kSettingCarpeta), QDir::toNativeSeparators(dropped).toStdString());
  QCOMPARE(settings.Value("otra"), std::string("se queda"));
  QVERIFY(settings.Text().find("secreto") == std::string::npos);
}

// Alt and the underlined letter open each menu.
void WindowTest::keyboardOpensTheMenus() {
  ConfigHome home;
  Window t(home);
  for (const auto& [key, menu] :
       {std::pair{Qt::Key_A, "&Archivo"}, std::pair{Qt::Key_Y, "A&yuda"}}) {
    QTest::keyClick(t.w.get(), key, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QAction* open = t.w->menuBar()->activeAction();
    QVERIFY(open);
    QCOMPARE(open->text(), QString(menu));
    QApplication::activePopupWidget()->close();
    QTRY_VERIFY(!QApplication::activePopupWidget());
  }
}

QTEST_MAIN(WindowTest)
#include "gui_window_test.moc"
