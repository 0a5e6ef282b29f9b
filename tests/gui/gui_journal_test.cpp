// The window with the upload journal, driven through its widgets against the
// stand-in service: "Omitir los ya subidos" leaves out what was uploaded,
// rows say so in their own colour, and a journal that cannot be used stops
// nothing.

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

#include <map>

#include "api/dorvel.h"
#include "engine/row.h"
#include "gui/filetable.h"
#include "gui/mainwindow.h"
#include "support/widgets.h"
#include "support/window.h"

using namespace novu::gui;
using novu::testing::ConfigHome;
using novu::testing::WriteBytes;

namespace {

// Apart from the check of the box itself, each case writes invoices to a folder, uploads them
// through the widgets of a Session, and compares the rows' colours and messages with the number of
// upload requests the service received. What one run records reaches a later window because both
// are built on the same ConfigHome, whose folder holds uploads.db. Cases that need a partial
// failure run a first window and service inside a block, then start a second service with its own
// folder, so the final count covers the second run alone.
const std::string kA = "AAA010101AAA", kB = "BBB020202BBB";

// The window over `home`, its service at `server` (none that answers when
// not given), with the demo login typed in.
struct Session : novu::testing::TestWindow {
  // Show comes before Login because the login is typed into widgets that must already exist. The
  // cases declare the home and the service ahead of the Session, so the window is destroyed before
  // either of them.
  explicit Session(const ConfigHome& home, const std::string& server = {}) {
    Show(novu::testing::SetupFor(home), server);
    Login("demo@novu.mx", "demo1234");
  }
  void SetSkip(bool on) {
    QCheckBox* box = Find<QCheckBox>("omitir");
    // Clicks only when the state differs, so calling this twice with the same value doesn't toggle
    // the box back. The click goes through the widget's own event handling; a box that ignored it
    // would fail the comparison that follows.
    if (box->isChecked() != on) QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(box->isChecked(), on);
  }
  // Loads `dir` and uploads it leaving out what was uploaded before; true
  // once the run has ended.
  bool UploadSkipping(const QString& dir) {
    // The box must be set before the upload starts, since this run is the one meant to skip.
    LoadFolder(dir);
    SetSkip(true);
    return UploadAndWait();
  }
  // Each row's background and message, by file name.
  std::map<QString, std::pair<QColor, QString>> Rows() const {
    const QAbstractItemModel* model = Find<FileTableView>("tableView")->model();
    std::map<QString, std::pair<QColor, QString>> out;
    for (int r = 0; r < model->rowCount(); ++r) {
      // The key drops the folder, so two files of the same name in different folders share one
      // entry and the later row wins. With copia/factura.xml in row 0 and factura.xml in row 1,
      // only row 1 would be left; such a case has to read the model by index.
      const QString name = QFileInfo(model->index(r, kColPath).data().toString()).fileName();
      out[name] = {model->index(r, kColPath).data(Qt::BackgroundRole).value<QColor>(),
                   model->index(r, kColErr).data().toString()};
    }
    return out;
  }
};

// Counts requests, not files: one invoice that goes to two accounts adds 2.
int Uploads(const novu::testing::DevServer& server, int expected) {
  return server.CountRequests("POST /api/dorvel/v4/cfdi", expected);
}

}  // namespace

class JournalTest : public QObject {
  Q_OBJECT
 private slots:
  void skipBoxIsOffAtStartBesideTheUploadButton();
  void secondRunWithSkippingUploadsNothing();
  void retryAfterAPartialFailureUploadsOnlyWhatFailed();
  void renamedChangedAndASecondAccount();
  void unusableJournalNeverBlocksTheUpload_data();
  void unusableJournalNeverBlocksTheUpload();
  void theSameInvoiceTwiceGoesOnceAndSaysWhere();
};

void JournalTest::skipBoxIsOffAtStartBesideTheUploadButton() {
  ConfigHome home;
  Session s(home);
  QCheckBox* box = s.Find<QCheckBox>("omitir");
  QCOMPARE(box->text(), QString("Omitir los ya subidos"));
  QVERIFY(!box->isChecked());
  QVERIFY(box->isVisible());
  const QPushButton* upload = s.Find<QPushButton>("pblogin");
  // geometry() is relative to the parent widget, so the two rectangles can be compared only
  // because both widgets have the same parent, which is checked next.
  const QRect b = box->geometry(), u = upload->geometry();
  QCOMPARE(box->parentWidget(), upload->parentWidget());
  // QRect::right() is the last pixel inside the rectangle. For a button whose right() is 109, the
  // box may start anywhere from 109 to 148.
  QVERIFY2(b.left() >= u.right() && b.left() - u.right() < 40, "right beside the button");
  // The two vertical ranges only have to overlap; heights and tops may differ.
  QVERIFY(b.top() < u.bottom() && u.top() < b.bottom());
}

void JournalTest::secondRunWithSkippingUploadsNothing() {
  ConfigHome home;
  const auto server = novu::testing::StartDemoServer(home.Path() + "/server");
  QVERIFY(server.Ok());
  const QString dir = home.Path() + "/facturas";
  novu::testing::WriteInvoices(dir, 8);

  Session s(home, server.Url());
  s.LoadFolder(dir);
  // The box is still off here, so this run sends all eight invoices and gives the journal its
  // entries.
  QVERIFY(s.UploadAndWait());
  for (const auto& [name, row] : s.Rows()) QCOMPARE(row.first, kUploadedBackground);
  QCOMPARE(Uploads(server, 8), 8);

  // The folder is not loaded again: the second run works on the rows of the first, and their
  // colours and messages must be replaced.
  s.SetSkip(true);
  QVERIFY(s.UploadAndWait());
  // Anchored at both ends, so the message may hold nothing besides the account, the date and the
  // time.
  const QRegularExpression note("^Ya subido a AAA010101AAA el \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d$");
  const QString today = QDate::currentDate().toString("dd/MM/yyyy");
  for (const auto& [name, row] : s.Rows()) {
    QCOMPARE(row.first, kAlreadyUploadedBackground);
    QVERIFY2(note.match(row.second).hasMatch(), qPrintable(row.second));
    QVERIFY2(row.second.contains(today), qPrintable(row.second));
  }
  // Checks the engine's own outcome as well as what the table shows.
  for (const auto& row : s.w->Rows())
    QCOMPARE(row->Outcome(), novu::engine::RowOutcome::kAlreadyUploaded);
  // The count runs over both uploads to the same service, so 8 again means that the second run
  // sent nothing.
  QCOMPARE(Uploads(server, 8), 8);
  // Counted neither as uploads nor as failures.
  QCOMPARE(s.Text("sbistatus"), QString("0 XML Procesados de 8 Totales"));
  QVERIFY2(s.Text("sbitotaltamano").startsWith("0 CFDI's / "),
           qPrintable(s.Text("sbitotaltamano")));
  QVERIFY2(!home.LogText().contains("ERROR"), home.LogText().constData());
}

void JournalTest::retryAfterAPartialFailureUploadsOnlyWhatFailed() {
  ConfigHome home;
  const QString dir = home.Path() + "/facturas";
  QDir().mkpath(dir);
  // f0 and f1 are issued by kB, f2 to f5 by kA. The last argument runs from 500 to 505, so no two
  // files are built from the same arguments.
  for (int i = 0; i < 6; ++i)
    WriteBytes(dir + QString("/f%1.xml").arg(i),
               novu::testing::Cfdi33(i < 2 ? kB : kA, "XAXX010101000", 500 + size_t(i)));

  {
    // This service fails only the uploads for kB, which leaves two rows in error and four
    // uploaded. The block ends the window and then its service before the retry begins.
    const auto dropping = novu::testing::StartDemoServer(
        home.Path() + "/server1", {"--drop-rfc", QString::fromStdString(kB)});
    QVERIFY(dropping.Ok());
    Session s(home, dropping.Url());
    s.LoadFolder(dir);
    QVERIFY(s.UploadAndWait());
    auto rows = s.Rows();
    // One row from each group is enough here: f0 belongs to kB, f5 to kA.
    QCOMPARE(rows["f0.xml"].first, kErrorBackground);
    QCOMPARE(rows["f5.xml"].first, kUploadedBackground);
  }

  const auto server = novu::testing::StartDemoServer(home.Path() + "/server2");
  QVERIFY(server.Ok());
  // The retry starts from the folder as it is now, as a later session of
  // the window does, at the service now running.
  Session s(home, server.Url());
  QVERIFY(s.UploadSkipping(dir));
  auto rows = s.Rows();
  for (const QString name : {"f0.xml", "f1.xml"}) QCOMPARE(rows[name].first, kUploadedBackground);
  for (const QString name : {"f2.xml", "f3.xml", "f4.xml", "f5.xml"})
    QCOMPARE(rows[name].first, kAlreadyUploadedBackground);
  // This service has seen only the retry, so the 2 are f0 and f1.
  QCOMPARE(Uploads(server, 2), 2);
  // The four skipped rows count in the total of 6 but not among those processed.
  QCOMPARE(s.Text("sbistatus"), QString("2 XML Procesados de 6 Totales"));
}

void JournalTest::renamedChangedAndASecondAccount() {
  ConfigHome home;
  const QString dir = home.Path() + "/facturas";
  QDir().mkpath(dir);
  WriteBytes(dir + "/renombrar.xml", novu::testing::Cfdi33(kA, "XAXX010101000", 700));
  WriteBytes(dir + "/cambiar.xml", novu::testing::Cfdi33(kA, "XAXX010101000", 800));
  // This invoice names kA and kB, so it has to go to two accounts, and the journal must keep track
  // of each separately.
  WriteBytes(dir + "/dos.xml", novu::testing::Cfdi33(kA, kB, 900));

  {
    // With kB refused, dos.xml reaches kA only and is left half done for the next session.
    const auto refusing = novu::testing::StartDemoServer(
        home.Path() + "/server1", {"--refuse-rfc", QString::fromStdString(kB)});
    QVERIFY(refusing.Ok());
    Session s(home, refusing.Url());
    s.LoadFolder(dir);
    QVERIFY(s.UploadAndWait());
  }
  // A rename keeps the bytes, so the file must still be recognised. The next line does the
  // reverse: same name, new content, which must be uploaded.
  QVERIFY(QFile::rename(dir + "/renombrar.xml", dir + "/renombrada.xml"));
  WriteBytes(dir + "/cambiar.xml", novu::testing::Cfdi33(kA, "XAXX010101000", 850));

  // A later session of the window, at the service now running.
  const auto server = novu::testing::StartDemoServer(home.Path() + "/server2");
  QVERIFY(server.Ok());
  Session s(home, server.Url());
  QVERIFY(s.UploadSkipping(dir));
  auto rows = s.Rows();
  QCOMPARE(rows["renombrada.xml"].first, kAlreadyUploadedBackground);
  QCOMPARE(rows["cambiar.xml"].first, kUploadedBackground);
  // The row takes the colour of an upload because kB received the file now, while its message
  // still tells of the earlier upload to kA.
  QCOMPARE(rows["dos.xml"].first, kUploadedBackground);
  QVERIFY2(rows["dos.xml"].second.startsWith("Ya subido a AAA010101AAA el "),
           qPrintable(rows["dos.xml"].second));
  // One request is cambiar.xml to kA, the other dos.xml to kB.
  QCOMPARE(Uploads(server, 2), 2);
  // The store has a folder for each account. Finding dos.xml under kB and not under kA shows that
  // only the missing half was sent.
  QVERIFY(QFile::exists(
      QString::fromStdString(novu::testing::Utf8Of(server.Store() / kB / "dos.xml"))));
  QVERIFY(!QFile::exists(
      QString::fromStdString(novu::testing::Utf8Of(server.Store() / kA / "dos.xml"))));
}

// "fault" selects how the journal is spoiled; "says" is the wording that must appear both in the
// status label and in the log.
void JournalTest::unusableJournalNeverBlocksTheUpload_data() {
  QTest::addColumn<QString>("fault");
  QTest::addColumn<QString>("says");
  QTest::newRow("corrupt") << "corrupt"
                           << "dañado";
  // A folder where the file should be: no one can create it, root included.
  QTest::newRow("unwritable") << "folder"
                              << "no se pudo abrir ni crear";
  QTest::newRow("locked by another connection") << "locked"
                                                << "bloqueado";
}

void JournalTest::unusableJournalNeverBlocksTheUpload() {
  QFETCH(QString, fault);
  QFETCH(QString, says);
  ConfigHome home;
  const auto server = novu::testing::StartDemoServer(home.Path() + "/server");
  QVERIFY(server.Ok());
  const QString dir = home.Path() + "/facturas";
  novu::testing::WriteInvoices(dir, 3);
  const QString journal = home.Confdir() + "uploads.db";
  // Stays null except in the locked case, and so also tells the code after the run whether there
  // is a connection to release.
  sqlite3* other = nullptr;
  // An SQLite database starts with a fixed header, which a file full of Z lacks.
  if (fault == "corrupt") WriteBytes(journal, std::string(8192, 'Z'));
  // Creating the subfolder x makes uploads.db itself a folder.
  if (fault == "folder") QVERIFY(QDir().mkpath(journal + "/x"));
  if (fault == "locked") {
    QCOMPARE(sqlite3_open(journal.toUtf8().constData(), &other), SQLITE_OK);
    // The open transaction holds the write lock for the whole run. In WAL mode others could still
    // read, but none of them could write.
    QCOMPARE(sqlite3_exec(other, "PRAGMA journal_mode=WAL; CREATE TABLE t (x); BEGIN EXCLUSIVE",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
  }

  Session s(home, server.Url());
  QVERIFY(s.UploadSkipping(dir));
  // Released only after the run has ended, so the lock was held throughout it.
  if (other) {
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
  }
  // Skipping was asked for, yet with no usable journal each row must be uploaded, not left out or
  // marked as an error.
  for (const auto& [name, row] : s.Rows()) QCOMPARE(row.first, kUploadedBackground);
  QCOMPARE(Uploads(server, 3), 3);
  // The status label says it once the run has queued it.
  QTRY_VERIFY(s.Text("lbstatus").startsWith("Status: Registro de subidas no disponible"));
  QVERIFY2(s.Text("lbstatus").contains(says), qPrintable(s.Text("lbstatus")));
  const QString log = novu::testing::TextOf(home.LogText());
  QVERIFY2(log.contains("ERROR  Registro de subidas no disponible") && log.contains(says),
           qPrintable(log));
}

// One invoice saved in two folders goes once to each account: the later row
// in the table names the first, relative to the chosen folder, and the
// optional columns say where each went. A copy saved again by another
// program, with other bytes, is then left out through the journal.
void JournalTest::theSameInvoiceTwiceGoesOnceAndSaysWhere() {
  ConfigHome home;
  const auto server = novu::testing::StartDemoServer(home.Path() + "/server");
  QVERIFY(server.Ok());
  const QString dir = home.Path() + "/facturas";
  QVERIFY(QDir().mkpath(dir + "/copia"));
  const std::string uuid = "C2832671-DA6D-11EF-A83D-00155D012007";
  WriteBytes(dir + "/copia/factura.xml", novu::testing::Cfdi40(kA, kB, uuid));
  // Same UUID, but a different last argument, so the match can't rest on identical bytes.
  WriteBytes(dir + "/factura.xml", novu::testing::Cfdi40(kA, kB, uuid, 700));
  Session s(home, server.Url());
  s.LoadFolder(dir);
  QVERIFY(s.UploadAndWait());
  // One invoice to two accounts makes 2 requests; sending both files would make 4.
  QCOMPARE(Uploads(server, 2), 2);

  const QAbstractItemModel* model = s.Find<FileTableView>("tableView")->model();
  QCOMPARE(model->rowCount(), 2);
  // Reads by row number because both files are called factura.xml and would collide in Rows().
  const auto cell = [&](int row, int col) { return model->index(row, col).data().toString(); };
  QVERIFY(cell(0, kColPath).endsWith("factura.xml") && cell(0, kColPath).contains("copia"));
  QCOMPARE(model->index(0, kColPath).data(Qt::BackgroundRole).value<QColor>(), kUploadedBackground);
  QCOMPARE(cell(0, kColCuentas), QString::fromStdString(kA + ", " + kB));
  QCOMPARE(cell(0, kColUuid), QString::fromStdString(uuid));
  QCOMPARE(cell(0, kColVersion), QString("4.0"));
  // The box is off in this run: a duplicate within the table is left out regardless of it.
  QCOMPARE(model->index(1, kColPath).data(Qt::BackgroundRole).value<QColor>(),
           kAlreadyUploadedBackground);
  QCOMPARE(cell(1, kColErr), "Duplicado: el mismo CFDI (UUID " + QString::fromStdString(uuid) +
                                 ") que " + QDir::toNativeSeparators("copia/factura.xml"));
  // Empty because this row itself went to no account.
  QCOMPARE(cell(1, kColCuentas), QString());
  QVERIFY(model->index(1, kColSize)
              .data(Qt::ToolTipRole)
              .toString()
              .contains("UUID: " + QString::fromStdString(uuid)));

  WriteBytes(dir + "/guardada-de-nuevo.xml", novu::testing::Cfdi40(kA, kB, uuid, 900));
  s.SetSkip(true);
  // Loading again brings the new file into the table; the box alone would not.
  s.LoadFolder(dir);
  QVERIFY(s.UploadAndWait());
  QCOMPARE(Uploads(server, 2), 2);  // nothing more uploaded
  const auto rows = s.Rows();
  // at() throws if the new file has no row, where operator[] would quietly make an empty one.
  const QString resaved = rows.at("guardada-de-nuevo.xml").second;
  QVERIFY2(resaved.contains(", el mismo CFDI (UUID " + QString::fromStdString(uuid) +
                            ") desde otro archivo"),
           qPrintable(resaved));
}

QTEST_MAIN(JournalTest)
#include "gui_journal_test.moc"
