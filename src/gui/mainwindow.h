#pragma once

#include <QColor>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QPixmap>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "common/error.h"
#include "engine/row.h"
#include "engine/scan.h"
#include "engine/upload.h"
#include "shell/confdir.h"

class QCheckBox;
class QDragEnterEvent;
class QDropEvent;
class QFileDialog;
class QMimeData;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class QComboBox;

namespace novu::shell {
class ErrorLog;
class Settings;
}  // namespace novu::shell

namespace novu::gui {

class FileTableModel;
class FileTableView;

// What the window takes from its surroundings. The defaults are the real
// ones; tests replace the program starter and the folder dialog.
struct WindowSetup {
  shell::ConfDir confdir;              // pictures, error.log and the upload journal live here
  QLocale locale = QLocale::system();  // separators of the time column
  shell::ErrorLog* log = nullptr;      // required
  // The service the window logs in and uploads to; required.
  api::Client* client = nullptr;
  // Where the last e-mail and folder are kept between starts; none keeps
  // nothing. Never the password.
  shell::Settings* settings = nullptr;
  // Opens a file with its associated program.
  std::function<Error(const std::string&)> open;
  // Returns the chosen folder, or an empty text when the user cancelled;
  // the dialog opens at `start`.
  std::function<QString(QWidget* owner, const QString& title, const QString& start)> chooseFolder;
  // Returns the file to export the results to, or an empty text when the
  // user cancelled; the dialog proposes `suggested`, a full path.
  std::function<QString(QWidget* owner, const QString& title, const QString& suggested)>
      chooseExportFile;
};

// Text of the about box for the given year.
QString AboutText(int year);

// The window's minimum size: 1000 x 800, or less where the screen's
// available area, less the window frame, is smaller.
QSize MinimumWindowSize(const QRect& available, const QMargins& frame);

// The status label's text colour after a scan that stopped on a failure.
inline const QColor kStatusErrorColor{176, 0, 32};

// The folder that text typed or pasted into the folder field names: blanks
// around it and one pair of surrounding double quotes (as the file
// explorer's "copy as path" gives it) taken off.
QString TypedFolderPath(const QString& typed);

// Where the folder dialog opens: the folder field's folder when it names
// one, otherwise the user's documents folder (the home folder when that
// does not exist).
QString FolderDialogStart(const QString& folderField);

// A modal box that shows `text` as it is, never as markup; `detail`, when
// given, behind the box's details button.
void ShowPlainMessage(QWidget* owner, QMessageBox::Icon icon, const QString& title,
                      const QString& text, const QString& detail = QString());

// The window's title, which its boxes carry too.
QString WindowTitle();

// The status text after a scan that left out `emptyXml` files of no bytes;
// empty when there were none.
QString EmptyXmlNotice(std::size_t emptyXml);

// The question asked when the window is closed during an upload run.
QString CloseDuringRunQuestion();

// The keys of settings.ini under which the window keeps the last e-mail
// address and folder.
inline constexpr char kSettingCorreo[] = "correo";
inline constexpr char kSettingCarpeta[] = "carpeta";

// Gives the folder and file dialogs' own words that Qt's Spanish says in
// the Spanish of Spain ("fichero") the words of Mexico ("archivo").
void UseMexicanWords(QFileDialog& dialog);

class MainWindow final : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(WindowSetup setup);
  ~MainWindow() override;

  enum class ScanKind { FolderChoice, Rescan, Reset };

  // The row list, in the table's order.
  const engine::FileList& Rows() const { return rows_; }
  bool CancelRequested() const;
  bool UploadRunning() const;
  int ScansPending() const { return scansPending_; }

 signals:
  // A scan task's block was applied on the window thread.
  void scanApplied();
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct RunHost;

  // What the status label shows, so that each of its users knows whether
  // it may replace it.
  enum class StatusShows { kOk, kScanFailure, kScanNotice, kRun };

  void BuildWindow();
  void ChooseFolder();
  void StartScan(ScanKind kind, const QString& path);
  void ApplyScan(ScanKind kind, const QString& path, engine::ScannedRows scanned);
  void ShowScanFailure(const Error& err, const QString& folder);
  void ClearScanFailure();
  void ShowStatus(StatusShows what, const QString& text, const QString& tip = QString(),
                  bool error = false);
  // The folder field's folder, cleaned, and shown so in the field.
  QString TypedFolder();
  void Reset();
  void Cancel();
  void Upload();
  void RetryFailed();
  // Starts a run over `rows`; the buttons are guarded while it goes on.
  void StartRun(const engine::FileList& rows);
  void ShowRunning(bool running);
  // On the window thread, with the run waiting, once its last step is shown.
  void RunEnded();
  // Why the run ended before its last row, in the user's words; empty when
  // it was not stopped.
  QString RunStopReason() const;
  void OpenErrorLog();
  void ExportResults();
  void ShowAbout();
  void StopRun();
  void LoginFailed(const Error& err);
  void FitToScreen();
  void SizeStatusItems();
  // The folder a drag carries: one local folder; empty otherwise.
  QString DroppedFolder(const QMimeData* data) const;
  void RememberFields();

  WindowSetup setup_;
  engine::ScanCommand scanCommand_;
  // The row list: the table shows it and an upload runs over it.
  engine::FileList rows_;
  int scansPending_ = 0;
  std::string scannedFolder_;  // the folder of the scan the table shows
  StatusShows statusShows_ = StatusShows::kOk;
  // The rows of the last run, in its order: its summary and "Reintentar
  // fallidos" are about them.
  engine::FileList runRows_;
  bool runEnded_ = true;        // the last run has shown its end (or none ran)
  bool cancelPressed_ = false;  // "Cancelar" during the last run
  bool closeAfterRun_ = false;  // the user chose to close once the run ends
  QString journalNotice_;       // why the last run kept no journal; empty when it did

  QPixmap uploadPicture_, folderPicture_, logoPicture_;

  QLineEdit* emailField_ = nullptr;       // correo
  QLineEdit* passwordField_ = nullptr;    // password
  QPushButton* folderButton_ = nullptr;   // "Seleccione Carpeta con CFDIs"
  QPushButton* uploadButton_ = nullptr;   // pblogin, "Subir a Dorvel"
  QPushButton* resetButton_ = nullptr;    // "Reiniciar"
  QPushButton* cancelButton_ = nullptr;   // "Cancelar"
  QPushButton* retryButton_ = nullptr;    // "Reintentar fallidos"
  QCheckBox* skipUploaded_ = nullptr;     // omitir, "Omitir los ya subidos"
  QComboBox* shownRows_ = nullptr;        // mostrar, "Mostrar"
  QLabel* progressLabel_ = nullptr;       // labp
  QProgressBar* progressBar_ = nullptr;   // pb
  QLineEdit* folderField_ = nullptr;      // le, "Directorio:"
  QLabel* folderStatus_ = nullptr;        // lbstatus
  FileTableModel* tableModel_ = nullptr;  // the table's view of rows_
  FileTableView* table_ = nullptr;        // tv
  QLabel* rowCountItem_ = nullptr;        // sbitotal, "Total de XML: n"
  QLabel* uploadTotalsItem_ = nullptr;    // sbitotaltamano
  QLabel* processedItem_ = nullptr;       // sbistatus
  QLabel* elapsedItem_ = nullptr;         // sbitiempo

  // The upload command, the cancel flag and the run display outlive the
  // window when a run is still going at close (see StopRun).
  RunHost* runHost_ = nullptr;
};

}  // namespace novu::gui
