// The window as a screen reader and a keyboard user meet it: the name and
// role that every control reports through Qt's accessibility interfaces
// (which the platform's accessibility bus passes on), the labels' mnemonics,
// and a Tab order that visits every control in the order they are drawn.

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include "gui/filetable.h"
#include "gui/mainwindow.h"
#include "shell/pictures.h"
#include "support/widgets.h"
#include "support/window.h"

using namespace novu::gui;
using novu::testing::ConfigHome;
using novu::testing::WriteFile;

namespace {

struct Window : novu::testing::TestWindow {
  explicit Window(const ConfigHome& home) {
    novu::shell::initresources({home.Confdir().toStdString()});
    Show(novu::testing::SetupFor(home));
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
  }

  QWidget* Named(const char* name) const { return novu::testing::Find<QWidget>(w.get(), name); }

  // Fills the table from a small folder: with rows, a table that kept Tab
  // for its cells would hold the focus.
  void Scan(const ConfigHome& home) {
    const QString dir = home.Path() + "/facturas";
    WriteFile(dir + "/a.xml", 10);
    WriteFile(dir + "/b.xml", 10);
    LoadFolder(dir);
    QCOMPARE(w->Rows().size(), std::size_t{2});
  }
};

QAccessibleInterface* Access(QObject* o) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(o);
  if (!iface) qFatal("no accessible interface for %s", qPrintable(o->objectName()));
  return iface;
}

QString NameOf(QObject* o) { return Access(o)->text(QAccessible::Name); }

QString Focused() {
  QWidget* f = QApplication::focusWidget();
  return f ? f->objectName() : QStringLiteral("<none>");
}

}  // namespace

class AccessTest : public QObject {
  Q_OBJECT
 private slots:
  void everyControlHasItsNameAndRole();
  void fieldsAreLabelledByTheirLabels();
  void statusTextsAreReadAsTheyChange();
  void mnemonicsReachTheFields_data();
  void mnemonicsReachTheFields();
  void tabVisitsEveryControlInOrder();
};

void AccessTest::everyControlHasItsNameAndRole() {
  ConfigHome home;
  Window t(home);
  const struct {
    const char* object;
    QAccessible::Role role;
    QString name;
  } controls[] = {
      {"ventana", QAccessible::Window, "NOVU Dórvel - Subida Masiva de CFDI"},
      {"logo", QAccessible::Graphic, "NOVU Dórvel"},
      {"carpeta", QAccessible::Button, "Seleccione Carpeta con CFDIs"},
      {"correo", QAccessible::EditableText, "Usuario:"},
      {"password", QAccessible::EditableText, "Contraseña:"},
      {"pblogin", QAccessible::Button, "Subir a Dorvel"},
      {"progressbar", QAccessible::ProgressBar, "Progreso de la subida"},
      {"reiniciar", QAccessible::Button, "Reiniciar"},
      {"cancelar", QAccessible::Button, "Cancelar"},
      {"le", QAccessible::EditableText, "Directorio:"},
      {"lbstatus", QAccessible::StaticText, "Status: OK"},
      {"tableView", QAccessible::Table, "Archivos XML y resultados"},
      {"sbitotal", QAccessible::StaticText, "Total de XML: 0"},
      {"sbitotaltamano", QAccessible::StaticText, "0 CFDI's / 0.00 MB Subidos"},
  };
  for (const auto& c : controls) {
    QObject* control =
        qstrcmp(c.object, "ventana") == 0 ? static_cast<QObject*>(t.w.get()) : t.Named(c.object);
    QAccessibleInterface* iface = Access(control);
    QVERIFY2(iface->isValid(), c.object);
    QCOMPARE(iface->role(), c.role);
    QCOMPARE(iface->text(QAccessible::Name), c.name);
  }
  // A picture alone says nothing; its description tells what it shows.
  QVERIFY(!Access(t.Named("logo"))->text(QAccessible::Description).isEmpty());
  // The password field says that it hides what is typed, and never reads it out.
  QAccessibleInterface* password = Access(t.Named("password"));
  QVERIFY(password->state().passwordEdit);
  QTest::keyClicks(qobject_cast<QLineEdit*>(t.Named("password")), "secreto");
  QVERIFY(!password->text(QAccessible::Value).contains("secreto"));

  // The menus by the names a reader announces.
  QAccessibleInterface* bar = Access(t.w->menuBar());
  QCOMPARE(bar->role(), QAccessible::MenuBar);
  QStringList menus;
  for (int i = 0; i < bar->childCount(); ++i) menus << bar->child(i)->text(QAccessible::Name);
  QCOMPARE(menus, QStringList({"Archivo", "Ayuda"}));
}

void AccessTest::fieldsAreLabelledByTheirLabels() {
  // The relation the accessibility bus reports as "labelled by": each field
  // names its label, and the label is the field's buddy.
  ConfigHome home;
  Window t(home);
  for (const char* field : {"correo", "password", "le"}) {
    QWidget* w = t.Named(field);
    const auto labels = Access(w)->relations(QAccessible::Label);
    QCOMPARE(labels.size(), 1);
    auto* label = qobject_cast<QLabel*>(labels.front().first->object());
    QVERIFY2(label, field);
    QCOMPARE(label->buddy(), w);
    QCOMPARE(label->text().remove('&'), NameOf(w));
  }
}

void AccessTest::statusTextsAreReadAsTheyChange() {
  ConfigHome home;
  Window t(home);
  t.Scan(home);
  // The status texts are plain labels inside the status bar: a reader gets
  // their current text as their name, and a description of what they count.
  QCOMPARE(NameOf(t.Named("sbitotal")), QString("Total de XML: 2 "));
  QAccessibleInterface* bar = Access(t.w->statusBar());
  QCOMPARE(bar->role(), QAccessible::StatusBar);
  for (const char* item : {"sbitotal", "sbitotaltamano", "sbistatus", "sbitiempo"}) {
    QAccessibleInterface* iface = Access(t.Named(item));
    QCOMPARE(iface->role(), QAccessible::StaticText);
    QCOMPARE(iface->parent()->object(), t.w->statusBar());
    QVERIFY2(!iface->text(QAccessible::Description).isEmpty(), item);
    auto* label = qobject_cast<QLabel*>(t.Named(item));
    label->setText("42 Segundos");
    QCOMPARE(iface->text(QAccessible::Name), QString("42 Segundos"));
  }
  auto* lbstatus = qobject_cast<QLabel*>(t.Named("lbstatus"));
  lbstatus->setText("Status: Cargando Archivos...");
  QCOMPARE(NameOf(lbstatus), QString("Status: Cargando Archivos..."));
}

void AccessTest::mnemonicsReachTheFields_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<QString>("field");
  QTest::newRow("Alt+U") << int(Qt::Key_U) << "correo";
  QTest::newRow("Alt+C") << int(Qt::Key_C) << "password";
  QTest::newRow("Alt+D") << int(Qt::Key_D) << "le";
  QTest::newRow("Alt+M") << int(Qt::Key_M) << "mostrar";
}

void AccessTest::mnemonicsReachTheFields() {
  QFETCH(int, key);
  QFETCH(QString, field);
  ConfigHome home;
  Window t(home);
  t.Named("carpeta")->setFocus();
  QCOMPARE(Focused(), QString("carpeta"));
  QTest::keyClick(t.w.get(), Qt::Key(key), Qt::AltModifier);
  QCOMPARE(Focused(), field);
}

void AccessTest::tabVisitsEveryControlInOrder() {
  ConfigHome home;
  Window t(home);
  t.Scan(home);
  // "Reintentar fallidos" waits, disabled, for a run with failures.
  const QStringList order = {"carpeta",   "correo",   "password", "pblogin", "omitir",
                             "reiniciar", "cancelar", "le",       "mostrar", "tableView"};
  t.Named("carpeta")->setFocus();
  QStringList forward{Focused()};
  for (int i = 0; i < order.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    forward << Focused();
  }
  // Round the window and back to the start.
  QCOMPARE(forward, order + QStringList{"carpeta"});

  QStringList backward{Focused()};
  for (int i = 0; i < order.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    backward << Focused();
  }
  QStringList reversed(order.rbegin(), order.rend());
  QCOMPARE(backward, QStringList{"carpeta"} + reversed);
}

QTEST_MAIN(AccessTest)
#include "gui_access_test.moc"
