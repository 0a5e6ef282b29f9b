// The shared helpers that answer boxes for the other suites: every box the
// window opens has one button, so only here does a wrong choice of button,
// or a watch that outlives its test, show.

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <optional>

#include "support/widgets.h"

using novu::testing::AnswerBox;
using novu::testing::BoxSeen;
using novu::testing::WhenModal;

// Opens real modal dialogs with exec(), which blocks, so a WhenModal watch set up beforehand has
// to answer them while exec() is still running. Each test keeps its watch in a local that outlives
// the exec() call, and the callback hands its findings back through captured locals, checked once
// exec() has returned.
class SupportTest : public QObject {
  Q_OBJECT
 private slots:
  void answerBoxPressesTheButtonInTheRole_data();
  void answerBoxPressesTheButtonInTheRole();
  void answerBoxDismissesWhatItCannotAnswer_data();
  void answerBoxDismissesWhatItCannotAnswer();
  void watchEndsWithItsObject();
};

void SupportTest::answerBoxPressesTheButtonInTheRole_data() {
  QTest::addColumn<int>("role");
  QTest::addColumn<int>("pressed");
  // exec() returns the standard button pressed, and Qt gives Ok the accept role and Cancel the
  // reject role.
  QTest::newRow("accept") << int(QMessageBox::AcceptRole) << int(QMessageBox::Ok);
  QTest::newRow("reject") << int(QMessageBox::RejectRole) << int(QMessageBox::Cancel);
}

void SupportTest::answerBoxPressesTheButtonInTheRole() {
  QFETCH(int, role);
  QFETCH(int, pressed);
  QMessageBox box(QMessageBox::Warning, "Título", "<b>uno</b> & dos",
                  QMessageBox::Ok | QMessageBox::Cancel);
  // Left to Qt's automatic detection, the <b> tag would make this rich text.
  box.setTextFormat(Qt::PlainText);
  std::optional<BoxSeen> seen;
  const auto watch =
      WhenModal([&](QWidget* modal) { seen = AnswerBox(modal, QMessageBox::ButtonRole(role)); });
  QCOMPARE(box.exec(), pressed);
  QVERIFY(watch.Handled());
  QVERIFY(seen);
  QCOMPARE(seen->title, QString("Título"));
  QCOMPARE(seen->text, QString("<b>uno</b> & dos"));
  QCOMPARE(seen->shown, seen->text);
  QCOMPARE(seen->format, Qt::PlainText);
  QCOMPARE(seen->icon, QMessageBox::Warning);
}

void SupportTest::answerBoxDismissesWhatItCannotAnswer_data() {
  QTest::addColumn<bool>("isBox");
  QTest::newRow("a dialog that is no box") << false;
  QTest::newRow("a box without that button") << true;
}

void SupportTest::answerBoxDismissesWhatItCannotAnswer() {
  QFETCH(bool, isBox);
  // Ok has the accept role, so a search for the destructive role finds nothing. Were Ok pressed
  // anyway, exec() would return QMessageBox::Ok instead of Rejected.
  QMessageBox box(QMessageBox::Information, "t", "x", QMessageBox::Ok);
  QDialog dialog;
  QDialog& shown = isBox ? static_cast<QDialog&>(box) : dialog;
  // Starts true so that a callback that never ran can't pass for a refusal.
  bool answered = true;
  const auto watch = WhenModal([&](QWidget* modal) {
    answered = AnswerBox(modal, QMessageBox::DestructiveRole).has_value();
  });
  // Returns at all only because the helper closed it, and with no button pressed.
  QCOMPARE(shown.exec(), int(QDialog::Rejected));
  QVERIFY(watch.Handled());
  QVERIFY(!answered);
}

void SupportTest::watchEndsWithItsObject() {
  // Declared outside the inner scope, so a callback outliving its watch could still write to it.
  bool earlierRan = false;
  {
    const auto earlier = WhenModal([&](QWidget* modal) {
      earlierRan = true;
      AnswerBox(modal);
    });
    QVERIFY(!earlier.Handled());
  }
  QMessageBox box(QMessageBox::Information, "t", "x", QMessageBox::Ok);
  // Without this second watch nothing would close the box, and exec() would not return.
  const auto later = WhenModal([](QWidget* modal) { AnswerBox(modal); });
  QCOMPARE(box.exec(), int(QMessageBox::Ok));
  QVERIFY(later.Handled());
  QVERIFY(!earlierRan);
}

QTEST_MAIN(SupportTest)
#include "gui_support_test.moc"
