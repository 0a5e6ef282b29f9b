#include "gui/mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

#include "api/dorvel.h"
#include "config.h"
#include "engine/explain.h"
#include "engine/run_summary.h"
#include "engine/run_texts.h"
#include "gui/filetable.h"
#include "gui/mainwindow_texts.h"
#include "gui/pictures.h"
#include "gui/resultsexport.h"
#include "gui/rundisplay.h"
#include "platform/files.h"
#include "platform/process.h"
#include "shell/errorlog.h"
#include "shell/settings.h"

namespace novu::gui {

using namespace window_texts;

namespace {

const char* const kStatusLoading = "Status: Cargando Archivos...";

QString Qs(const std::string& text) { return QString::fromStdString(text); }

// The status label's tip: the text in plain words, then the exact one.
QString WithDetail(const QString& plain, const QString& detail) {
  if (detail.isEmpty() || detail == plain) return plain;
  return plain + QStringLiteral("\n\nDetalle: ") + detail;
}

bool IsEnter(QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

QPixmap LoadPicture(const shell::ConfDir& confdir, const char* name) {
  return LoadPng(QDir().absoluteFilePath(QString::fromStdString(confdir.Picture(name))));
}

// Binds the two login fields to the record: the record only receives their
// texts when the upload command submits the form.
class FormBinder final : public engine::UploadForm {
 public:
  // `serviceHost`: the service's host, as a failed login explained names it.
  FormBinder(QLineEdit* correo, QLineEdit* password, QWidget* owner, std::string serviceHost)
      : emailField_(correo),
        passwordField_(password),
        owner_(owner),
        serviceHost_(std::move(serviceHost)) {}

  Error Submit(engine::Usuario& usuario) override {
    if (!emailField_ || !passwordField_) return Error::Of("formulario no disponible");
    usuario.Correo = emailField_->text().toStdString();
    // Straight from the field's text into the run's copy; the bytes between
    // are zeroed. (The field itself keeps its text, as Qt holds it.)
    QByteArray password = passwordField_->text().toUtf8();
    usuario.Password =
        std::string_view(password.constData(), static_cast<std::size_t>(password.size()));
    password.fill('\0');
    return {};
  }

  // Every box carries the window's title: the user sees which program speaks.
  void ShowError(const std::string&, const std::string& text) override {
    OnOwnerThread([this, text = QString::fromStdString(text)] {
      ShowPlainMessage(owner_, QMessageBox::Critical, WindowTitle(), text);
    });
  }

  // In plain words; the exact text behind the box's details button.
  void ShowLoginError(const Error& err) override {
    OnOwnerThread([this, err] {
      const QString plain = Qs(engine::ExplainLoginError(err, serviceHost_));
      const QString exact = Qs(err.Text());
      ShowPlainMessage(owner_, QMessageBox::Critical, WindowTitle(), plain,
                       plain == exact ? QString() : exact);
    });
  }

  // The login's failure comes from the run's thread, which waits until the
  // box is closed on the window thread: the log line follows the box.
  void OnOwnerThread(const std::function<void()>& show) {
    QWidget* owner = owner_;
    if (!owner) return;
    if (QThread::currentThread() == owner->thread()) {
      show();
    } else {
      QMetaObject::invokeMethod(
          owner,
          [owner = owner_, show] {
            if (owner) show();
          },
          Qt::BlockingQueuedConnection);
    }
  }

 private:
  QPointer<QLineEdit> emailField_;
  QPointer<QLineEdit> passwordField_;
  QPointer<QWidget> owner_;
  const std::string serviceHost_;
};

}  // namespace

QString WindowTitle() { return QString::fromUtf8(kWindowTitle); }

QString TypedFolderPath(const QString& typed) {
  QString folder = typed.trimmed();
  if (folder.size() >= 2 && folder.startsWith(QLatin1Char('"')) &&
      folder.endsWith(QLatin1Char('"'))) {
    folder = folder.mid(1, folder.size() - 2);
  }
  return folder;
}

QString FolderDialogStart(const QString& folderField) {
  const QString field = folderField.trimmed();
  if (!field.isEmpty() && QFileInfo(field).isDir())
    return QDir::toNativeSeparators(QFileInfo(field).absoluteFilePath());
  // A documents folder that does not exist would reach the dialog as a file
  // name to choose; the home folder is the next best place.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return QDir::toNativeSeparators(QFileInfo(documents).isDir() ? documents : QDir::homePath());
}

void ShowPlainMessage(QWidget* owner, QMessageBox::Icon icon, const QString& title,
                      const QString& text, const QString& detail) {
  QMessageBox box(icon, title, QString(), QMessageBox::Ok, owner);
  // A service may answer with an HTML error page: show its text, not a
  // rendering of it.
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  if (!detail.isEmpty()) box.setDetailedText(detail);
  box.exec();
}

struct MainWindow::RunHost {
  RunHost(WindowRunDisplay::Widgets widgets, QLineEdit* correo, QLineEdit* password, QWidget* owner,
          shell::ErrorLog& log, api::Client& client)
      : display(widgets),
        form(correo, password, owner, engine::HostOf(client.Server())),
        command(form, display, log, client, cancelarsubida) {}

  std::atomic<bool> cancelarsubida{false};
  WindowRunDisplay display;
  FormBinder form;
  engine::UploadCommand command;
};

MainWindow::MainWindow(WindowSetup setup) : setup_(std::move(setup)), scanCommand_(setup_.log) {
  if (!setup_.open) setup_.open = platform::OpenWithAssociatedProgram;
  if (!setup_.chooseFolder) {
    setup_.chooseFolder = [](QWidget* owner, const QString& title, const QString& start) {
      QFileDialog dialog(owner, title, start);
      dialog.setFileMode(QFileDialog::Directory);
      dialog.setOption(QFileDialog::ShowDirsOnly);
      UseMexicanWords(dialog);
      if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
      return QDir::toNativeSeparators(dialog.selectedFiles().front());
    };
  }
  if (!setup_.chooseExportFile) {
    setup_.chooseExportFile = [](QWidget* owner, const QString& title, const QString& suggested) {
      const QFileInfo proposed(QDir::fromNativeSeparators(suggested));
      QFileDialog dialog(owner, title, proposed.absolutePath());
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setNameFilters(
          {QStringLiteral("Archivos CSV (*.csv)"), QStringLiteral("Todos los archivos (*)")});
      dialog.setDefaultSuffix(QStringLiteral("csv"));
      UseMexicanWords(dialog);
      dialog.selectFile(proposed.fileName());
      if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
      return QDir::toNativeSeparators(dialog.selectedFiles().front());
    };
  }
  uploadPicture_ = LoadPicture(setup_.confdir, "upload.png");
  folderPicture_ = LoadPicture(setup_.confdir, "folder.png");
  logoPicture_ = LoadPicture(setup_.confdir, "logo.png");
  BuildWindow();
  runHost_ = new RunHost(
      {progressBar_, table_, uploadTotalsItem_, elapsedItem_, processedItem_, progressLabel_},
      emailField_, passwordField_, this, *setup_.log, *setup_.client);
  runHost_->display.SetOnRunEnded([this] { RunEnded(); });
  runHost_->display.SetOnLoginFailed([this](const Error& err) { LoginFailed(err); });
  // What the user worked with last time; the folder dialog opens there.
  if (setup_.settings) {
    emailField_->setText(Qs(setup_.settings->Value(kSettingCorreo)));
    folderField_->setText(Qs(setup_.settings->Value(kSettingCarpeta)));
  }
  // A folder dropped from the file explorer is chosen as with the button.
  setAcceptDrops(true);
}

void MainWindow::RememberFields() {
  if (!setup_.settings) return;
  // A line feed would end the settings line; such a text is not kept.
  const auto keep = [this](const char* key, const QString& text) {
    if (text.contains(u'\n') || text.contains(u'\r')) return;
    const std::string value = text.trimmed().toStdString();
    // Nothing typed adds no entry; an entry kept before is emptied.
    if (value.empty() && setup_.settings->Entries().count(key) == 0) return;
    setup_.settings->Set(key, {value, {}});
  };
  keep(kSettingCorreo, emailField_->text());
  keep(kSettingCarpeta, TypedFolderPath(folderField_->text()));
}

QString MainWindow::DroppedFolder(const QMimeData* data) const {
  if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl url = data->urls().front();
  if (!url.isLocalFile()) return {};
  const QString path = url.toLocalFile();
  return QFileInfo(path).isDir() ? QDir::toNativeSeparators(QDir::cleanPath(path)) : QString();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Not during a run: the folder is one of the things a run keeps as it is.
  if (folderButton_->isEnabled() && !DroppedFolder(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QString folder = DroppedFolder(event->mimeData());
  if (folder.isEmpty() || !folderButton_->isEnabled()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  folderField_->setText(folder);
  ClearScanFailure();
  folderStatus_->setText(kStatusLoading);
  StartScan(ScanKind::FolderChoice, folder);
}

MainWindow::~MainWindow() { StopRun(); }

bool MainWindow::CancelRequested() const { return runHost_ && runHost_->cancelarsubida.load(); }

bool MainWindow::UploadRunning() const { return runHost_ && runHost_->command.Running(); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == uploadButton_ || watched == retryButton_) && IsEnter(event)) {
    static_cast<QPushButton*>(watched)->click();
    return true;
  }
  if (watched == passwordField_ && IsEnter(event)) {
    uploadButton_->setFocus(Qt::OtherFocusReason);
    return true;
  }
  if (watched == folderField_ && IsEnter(event)) {
    // Every Enter starts a task, auto-repeat included.
    StartScan(ScanKind::Rescan, TypedFolder());
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::ChooseFolder() {
  const QString folder = setup_.chooseFolder(this, QStringLiteral("Seleccione carpeta con CFDIs"),
                                             FolderDialogStart(folderField_->text()));
  if (folder.isEmpty()) return;
  folderField_->setText(folder);
  ClearScanFailure();
  folderStatus_->setText(kStatusLoading);
  StartScan(ScanKind::FolderChoice, folder);
}

void MainWindow::StartScan(ScanKind kind, const QString& path) {
  ++scansPending_;
  // Sorted on the scan's thread the way the table sorts now, so the window
  // thread usually finds the list in order and only has to take it.
  QPointer<MainWindow> guard(this);
  scanCommand_.Start(path.toStdString(), tableModel_->Order(),
                     [guard, kind, path](engine::ScannedRows scanned) {
                       QMetaObject::invokeMethod(
                           QCoreApplication::instance(),
                           [guard, kind, path, scanned = std::move(scanned)]() mutable {
                             if (!guard) return;
                             guard->scannedFolder_ = path.toStdString();
                             guard->ApplyScan(kind, path, std::move(scanned));
                           },
                           Qt::QueuedConnection);
                     });
}

void MainWindow::ShowStatus(StatusShows what, const QString& text, const QString& tip, bool error) {
  folderStatus_->setText(text);
  folderStatus_->setToolTip(tip.isEmpty() && what != StatusShows::kOk ? text : tip);
  QPalette palette;
  if (error) palette.setColor(QPalette::WindowText, kStatusErrorColor);
  folderStatus_->setPalette(palette);
  statusShows_ = what;
}

void MainWindow::ShowScanFailure(const Error& err, const QString& folder) {
  // A walk that stopped part way leaves a table that looks complete; the
  // label says so where the user looks, in the error colour, and its tip
  // keeps the exact text.
  const QString plain = Qs(engine::ExplainScanError(err, folder.toStdString()));
  const QString text = QStringLiteral("Status: ") + plain;
  ShowStatus(StatusShows::kScanFailure, text, WithDetail(text, Qs(err.Text())), true);
}

void MainWindow::ClearScanFailure() { ShowStatus(StatusShows::kOk, kStatusOk); }

void MainWindow::ApplyScan(ScanKind kind, const QString& path, engine::ScannedRows scanned) {
  engine::FileList list = std::move(scanned.value);
  const Error& err = scanned.err;
  const std::size_t count = list.size();
  tableModel_->TakeList(std::move(list));
  // The last run's rows are no longer the table's.
  retryButton_->setEnabled(false);
  rowCountItem_->setText(TotalText(count));
  processedItem_->setText(QString());
  table_->SetCurrentRow(-1);
  table_->SetCurrentRow(0);
  switch (kind) {
    case ScanKind::FolderChoice:  // its "Status: OK" comes with the outcome below
    case ScanKind::Rescan:
      break;
    case ScanKind::Reset:
      progressBar_->setValue(0);
      elapsedItem_->setText(QString());
      processedItem_->setText(QString());
      uploadTotalsItem_->setText(QString::fromStdString(engine::NoUploadsText()));
      rowCountItem_->setText(kTotalReset);
      runHost_->cancelarsubida.store(false);
      break;
  }
  if (err) {
    ShowScanFailure(err, path);
  } else if (scanned.emptyXml > 0) {
    ShowStatus(StatusShows::kScanNotice,
               QStringLiteral("Status: OK \u00B7 ") + EmptyXmlNotice(scanned.emptyXml));
  } else if (statusShows_ != StatusShows::kOk || kind == ScanKind::FolderChoice) {
    // A failure, a notice or a run's end is about what the table showed
    // before.
    ClearScanFailure();
  }
  --scansPending_;
  emit scanApplied();
}

void MainWindow::Reset() { StartScan(ScanKind::Reset, TypedFolder()); }

QString MainWindow::TypedFolder() {
  const QString folder = TypedFolderPath(folderField_->text());
  // The field shows the folder that is scanned.
  if (folder != folderField_->text()) folderField_->setText(folder);
  return folder;
}

void MainWindow::Cancel() {
  runHost_->cancelarsubida.store(true);
  // Said at once: the uploads in flight are cut off within a second or so,
  // and the run's end says it again with its counts.
  if (UploadRunning() && !runEnded_) {
    cancelPressed_ = true;
    ShowStatus(StatusShows::kRun, QStringLiteral("Status: Cancelado"));
  }
}

void MainWindow::Upload() {
  // Without rows a login would only be a question to the service with
  // nothing to follow; the box says what to do instead.
  if (rows_.empty()) {
    ShowPlainMessage(this, QMessageBox::Information, WindowTitle(),
                     QStringLiteral("No hay archivos XML que subir. Elija primero la carpeta con "
                                    "sus CFDI con el botón «Seleccione Carpeta con CFDIs»."));
    return;
  }
  StartRun(rows_);
}

void MainWindow::RetryFailed() {
  const engine::FileList failed = engine::FailedRows(runRows_);
  if (failed.empty()) return;
  StartRun(failed);
}

void MainWindow::ShowRunning(bool running) {
  // The rows, the folder and the way to start another run stay as they are
  // until the run has ended; only "Cancelar" acts on it.
  for (QWidget* w : std::initializer_list<QWidget*>{uploadButton_, resetButton_, folderButton_,
                                                    folderField_, skipUploaded_})
    w->setEnabled(!running);
  if (running) retryButton_->setEnabled(false);
  cancelButton_->setEnabled(true);
}

QString MainWindow::RunStopReason() const {
  if (cancelPressed_) return QStringLiteral("Cancelado");
  // The service stopped answering, or refused the login once more.
  return runHost_ ? runHost_->display.StopReason() : QString();
}

void MainWindow::LoginFailed(const Error& err) {
  // No run follows: the window is as before the press, and its box (or the
  // user's own cancel) said why.
  if (err.Code() == ErrorCode::kCanceled) {
    // Cancelled before any file: told like a run cancelled before its first.
    progressBar_->setValue(0);
    uploadTotalsItem_->setText(QString::fromStdString(engine::NoUploadsText()));
    processedItem_->clear();
    RunEnded();
    return;
  }
  runEnded_ = true;
  ShowRunning(false);
  retryButton_->setEnabled(!engine::FailedRows(runRows_).empty());
}

void MainWindow::RunEnded() {
  runEnded_ = true;
  ShowRunning(false);
  table_->Shown()->Refresh();
  const engine::OutcomeCounts counts = engine::CountOutcomes(runRows_);
  QString text = Qs(engine::RunEndText(RunStopReason().toStdString(), counts));
  // A journal that could not be used stays in view: nothing of this run
  // was recorded, and "Omitir los ya subidos" will not know of it.
  if (!journalNotice_.isEmpty()) text = journalNotice_ + QStringLiteral(" \u00B7 ") + text;
  text = QStringLiteral("Status: ") + text;
  ShowStatus(StatusShows::kRun, text, text,
             counts[engine::RowOutcome::kFailed] > 0 || !journalNotice_.isEmpty());
  retryButton_->setEnabled(counts[engine::RowOutcome::kFailed] > 0);
  // Asked for at a close during the run; the run's last entries are being
  // written now, and the window waits for them as it goes.
  if (closeAfterRun_) QTimer::singleShot(0, this, &QWidget::close);
}

void MainWindow::StartRun(const engine::FileList& rows) {
  if (UploadRunning()) {
    // A run still going is refused; one that has shown its end only has its
    // journal to close, which is quick.
    if (!runEnded_) return;
    runHost_->command.WaitIdle();
  }
  engine::JournalSetup journal;
  if (!setup_.confdir.CONFDIR.empty()) journal.path = setup_.confdir.Journal();
  journal.skipUploaded = skipUploaded_->isChecked();
  // From the run's coordinator: the status label says it, as it says a
  // scan's failure, unless the window is gone.
  journal.unavailable = [display = &runHost_->display,
                         window = QPointer<MainWindow>(this)](const std::string& text) {
    QMetaObject::invokeMethod(
        display,
        [window, text = QString::fromStdString(text)] {
          if (!window) return;
          window->journalNotice_ = text;
          const QString shown = QStringLiteral("Status: ") + text;
          window->ShowStatus(StatusShows::kRun, shown, shown, true);
        },
        Qt::QueuedConnection);
  };
  runHost_->command.SetJournal(std::move(journal));
  runRows_ = rows;
  runHost_->display.SetRunRows(rows);
  journalNotice_.clear();
  runEnded_ = false;
  cancelPressed_ = false;
  if (statusShows_ == StatusShows::kRun) ClearScanFailure();
  ShowRunning(true);
  runHost_->command.SetFolder(scannedFolder_);
  runHost_->command.Press(rows);
  // No run: the form was incomplete, and its box said so. (A login that
  // fails comes back later, through LoginFailed.)
  if (!runHost_->command.Running()) {
    runEnded_ = true;
    ShowRunning(false);
    retryButton_->setEnabled(!engine::FailedRows(runRows_).empty());
  }
}

void MainWindow::OpenErrorLog() {
  const std::string path = setup_.confdir.Log();
  if (Error err = setup_.open(path)) {
    setup_.log->Log("Error al tratar de abrir error.log: " + err.Text());
  }
}

void MainWindow::ExportResults() {
  const QString suggested =
      SuggestedExportPath(FolderDialogStart(folderField_->text()), QDate::currentDate());
  const QString title = QStringLiteral("Exportar resultados");
  const QString path = setup_.chooseExportFile(this, title, suggested);
  if (path.isEmpty()) return;
  // What the table shows, as it shows it.
  const QByteArray csv = ResultsCsv(*table_->model());
  // Written beside the target and renamed over it: a file the user already
  // has stays whole when the new one cannot be written.
  if (Error err = platform::WriteFileAtomically(
          path.toStdString(),
          std::string_view(csv.constData(), static_cast<std::size_t>(csv.size())),
          platform::Access::kShared)) {
    // An error box, like every other, in the window's name.
    ShowPlainMessage(this, QMessageBox::Critical, WindowTitle(),
                     ExportFailureText(path, QString::fromStdString(err.Text())));
  }
}

void MainWindow::ShowAbout() {
  ShowPlainMessage(this, QMessageBox::Information, QStringLiteral("Acerca de"),
                   AboutText(QDate::currentDate().year()));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (UploadRunning() && !runEnded_) {
    event->ignore();
    // Asked once; after a yes the window closes by itself when the run ends.
    if (closeAfterRun_) return;
    QMessageBox box(QMessageBox::Question, WindowTitle(), CloseDuringRunQuestion(),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Cancelar y cerrar"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Seguir subiendo"));
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) return;
    // The run may have ended while the question was open.
    if (UploadRunning() && !runEnded_) {
      closeAfterRun_ = true;
      Cancel();
      ShowStatus(StatusShows::kRun,
                 QStringLiteral("Status: Cancelado; la ventana se cierra en cuanto se corten "
                                "los envíos en curso"));
      return;
    }
    QTimer::singleShot(0, this, &QWidget::close);
    return;
  }
  RememberFields();
  // From here on no run thread may reach the widgets.
  if (runHost_) runHost_->display.Close();
  QMainWindow::closeEvent(event);
  if (event->isAccepted()) emit closed();
}

void MainWindow::StopRun() {
  if (!runHost_) return;
  runHost_->display.Close();
  if (runHost_->command.Running()) {
    // No more workers start and the uploads in flight are cut off; the run
    // writes its journal's last entries before the process goes on to end.
    // The display shows nothing more, but a call it had already handed to
    // the window thread still needs the event loop: the wait keeps it
    // running.
    runHost_->cancelarsubida.store(true);
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
      if (!runHost_->command.Running()) loop.quit();
    });
    check.start(10);
    if (runHost_->command.Running()) loop.exec();
  }
  delete runHost_;
  runHost_ = nullptr;
}

}  // namespace novu::gui
