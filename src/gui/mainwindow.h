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
#include "engine/scan.h"
#include "engine/upload.h"
#include "files/files.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace novu::shell {
class ErrorLog;
}

namespace novu::gui {

class FileTableModel;
class FileTableView;

// What the window takes from its surroundings. The defaults are the real
// ones; tests replace the program starter and the folder dialog.
struct WindowSetup {
  QString confdir;                     // pictures, error.log and the upload journal live here
  QLocale locale = QLocale::system();  // separators of the time column
  shell::ErrorLog* log = nullptr;      // required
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

// A modal box that shows `text` as it is, never as markup.
void ShowPlainMessage(QWidget* owner, QMessageBox::Icon icon, const QString& title,
                      const QString& text);

class MainWindow final : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(WindowSetup setup);
  ~MainWindow() override;

  enum class ScanKind { FolderChoice, Rescan, Reset };

  // The row list, in the table's order.
  const files::FileList& Rows() const { return rows_; }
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
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct RunHost;

  void BuildWindow();
  void ChooseFolder();
  void StartScan(ScanKind kind, const QString& path);
  void ApplyScan(ScanKind kind, files::FileList list, const Error& err);
  void ShowScanFailure(const Error& err);
  void ClearScanFailure();
  // The folder field's folder, cleaned, and shown so in the field.
  QString TypedFolder();
  void Reset();
  void Cancel();
  void Upload();
  void OpenErrorLog();
  void ExportResults();
  void ShowAbout();
  void StopRun();
  void FitToScreen();
  void SizeStatusItems();

  WindowSetup setup_;
  engine::ScanCommand scanCommand_;
  // The row list: the table shows it and an upload runs over it.
  files::FileList rows_;
  int scansPending_ = 0;
  std::string scannedFolder_;  // the folder of the scan the table shows
  // The status label shows the failure of the last scan that ended.
  bool scanFailed_ = false;

  QPixmap uploadPicture_, folderPicture_, logoPicture_;

  QLineEdit* emailField_ = nullptr;       // correo
  QLineEdit* passwordField_ = nullptr;    // password
  QPushButton* uploadButton_ = nullptr;   // pblogin, "Subir a Dorvel"
  QCheckBox* skipUploaded_ = nullptr;     // omitir, "Omitir los ya subidos"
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
