// Building the main window: its widgets, their names and layout, and its
// size on the screen it is on.
#include "gui/mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>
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

// A composite whose horizontal box keeps the toolkit's usual margins and spacing.
QHBoxLayout* AddRow(QVBoxLayout* parent) {
  auto* row = new QWidget;
  auto* box = new QHBoxLayout(row);
  box->setContentsMargins(9, 9, 9, 9);
  box->setSpacing(6);
  parent->addWidget(row);
  return box;
}

void SetPicture(QPushButton* button, const QPixmap& picture) {
  if (picture.isNull()) return;
  button->setIcon(QIcon(picture));
  button->setIconSize(picture.size());
}

// The status label beside the folder field. A run's summary is what the
// user reads there at the end, so the label asks for the width its text
// needs, up to kWidestHint, and the folder field gives way. A scan failure
// names a path, which may be long: past that width the label draws what does
// not fit elided in the middle, so that the cause at the end stays in view
// and the window never grows past the screen. Its text, which a screen
// reader reads, and its tip stay whole.
class StatusLabel final : public QLabel {
 public:
  using QLabel::QLabel;
  static constexpr int kWidestHint = 720;
  QSize sizeHint() const override {
    const QMargins m = contentsMargins();
    // Eliding measures in fractions of a pixel: a width rounded down would
    // cut a text that fits.
    const int advance =
        static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 1;
    const int needed = advance + m.left() + m.right() + 2 * margin();
    return {std::clamp(needed, minimumWidth(), std::max(minimumWidth(), kWidestHint)),
            QLabel::sizeHint().height()};
  }
  QSize minimumSizeHint() const override {
    return {minimumWidth(), QLabel::minimumSizeHint().height()};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(),
                          shown, foregroundRole());
  }
};

}  // namespace

QSize MinimumWindowSize(const QRect& available, const QMargins& frame) {
  const int width = available.width() - frame.left() - frame.right();
  const int height = available.height() - frame.top() - frame.bottom();
  return {std::max(1, std::min(1000, width)), std::max(1, std::min(800, height))};
}

void MainWindow::BuildWindow() {
  setObjectName("ventana");
  setWindowTitle(QString::fromUtf8(kWindowTitle));
  setMinimumSize(MinimumWindowSize(screen()->availableGeometry(), {}));

  // The export has a menu of its own, before "Ayuda", where a user looks
  // for what a program does with files.
  // Alt and the underlined letter open each menu.
  QMenu* archivo = menuBar()->addMenu("&Archivo");
  connect(archivo->addAction(QStringLiteral("Exportar resultados\u2026")), &QAction::triggered,
          this, &MainWindow::ExportResults);
  QMenu* ayuda = menuBar()->addMenu("A&yuda");
  connect(ayuda->addAction("Errores"), &QAction::triggered, this, &MainWindow::OpenErrorLog);
  connect(ayuda->addAction("Acerca de"), &QAction::triggered, this, &MainWindow::ShowAbout);
  ayuda->addSeparator();
  connect(ayuda->addAction("Salir"), &QAction::triggered, this, &QWidget::close);

  auto* central = new QWidget;
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(5, 20, 5, 20);
  column->setSpacing(6);
  setCentralWidget(central);

  // Row 1: the folder choice.
  QHBoxLayout* row = AddRow(column);
  auto* logo = new QLabel;
  logo->setObjectName("logo");
  logo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  logo->setMargin(0);
  if (!logoPicture_.isNull()) logo->setPixmap(logoPicture_);
  logo->setAccessibleName(QStringLiteral("NOVU Dórvel"));
  logo->setAccessibleDescription(QStringLiteral("Logotipo de NOVU Dórvel, de Talvenorex"));
  row->addWidget(logo);
  folderButton_ = new QPushButton("Seleccione Carpeta con CFDIs");
  QPushButton* folderButton = folderButton_;
  folderButton->setObjectName("carpeta");
  SetPicture(folderButton, folderPicture_);
  QFont bold = folderButton->font();
  bold.setPointSize(14);
  bold.setBold(true);
  folderButton->setFont(bold);
  folderButton->setMaximumWidth(400);
  folderButton->setMinimumHeight(40);
  connect(folderButton, &QPushButton::clicked, this, &MainWindow::ChooseFolder);
  row->addWidget(folderButton);

  auto* separador = new QFrame;
  separador->setObjectName("separador");
  separador->setFrameShape(QFrame::HLine);
  separador->setFrameShadow(QFrame::Sunken);
  separador->setFixedHeight(2);
  column->addWidget(separador);

  // Row 2: the login.
  // Each field is its label's buddy: Alt and the underlined letter reach it,
  // and a screen reader names the field after the label.
  row = AddRow(column);
  auto* correoLabel = new QLabel("&Usuario:");
  row->addWidget(correoLabel);
  emailField_ = new QLineEdit;
  emailField_->setObjectName("correo");
  emailField_->setAccessibleDescription(
      QStringLiteral("Correo electrónico de su usuario del servicio Dorvel"));
  correoLabel->setBuddy(emailField_);
  row->addWidget(emailField_);
  auto* passwordLabel = new QLabel("&Contraseña:");
  row->addWidget(passwordLabel);
  passwordField_ = new QLineEdit;
  passwordField_->setObjectName("password");
  passwordField_->setEchoMode(QLineEdit::Password);
  passwordField_->setAccessibleDescription(
      QStringLiteral("Contraseña de su usuario del servicio Dorvel"));
  passwordField_->installEventFilter(this);
  passwordLabel->setBuddy(passwordField_);
  row->addWidget(passwordField_);
  uploadButton_ = new QPushButton("Subir a Dorvel");
  uploadButton_->setObjectName("pblogin");
  SetPicture(uploadButton_, uploadPicture_);
  uploadButton_->setMinimumSize(150, 15);
  connect(uploadButton_, &QPushButton::clicked, this, &MainWindow::Upload);
  // Enter presses it, as Space does: the password field's Enter brings the
  // focus here.
  uploadButton_->installEventFilter(this);
  row->addWidget(uploadButton_);
  // Off at every start: whether a run skips is the user's choice each time.
  skipUploaded_ = new QCheckBox("Omitir los ya subidos");
  skipUploaded_->setObjectName("omitir");
  skipUploaded_->setAccessibleDescription(
      QStringLiteral("No volver a subir los archivos que el registro de subidas muestra como ya "
                     "subidos a esa cuenta"));
  row->addWidget(skipUploaded_);

  // Row 3: the run.
  row = AddRow(column);
  progressLabel_ = new QLabel;
  progressLabel_->setObjectName("labp");
  row->addWidget(progressLabel_);
  progressBar_ = new QProgressBar;
  progressBar_->setObjectName("progressbar");
  progressBar_->setValue(0);
  progressBar_->setAccessibleName(QStringLiteral("Progreso de la subida"));
  row->addWidget(progressBar_);
  resetButton_ = new QPushButton("Reiniciar");
  QPushButton* resetButton = resetButton_;
  resetButton->setObjectName("reiniciar");
  connect(resetButton, &QPushButton::clicked, this, &MainWindow::Reset);
  row->addWidget(resetButton);
  cancelButton_ = new QPushButton("Cancelar");
  QPushButton* cancelButton = cancelButton_;
  cancelButton->setObjectName("cancelar");
  connect(cancelButton, &QPushButton::clicked, this, &MainWindow::Cancel);
  row->addWidget(cancelButton);
  // A run over the last run's failed rows alone; there is nothing to retry
  // until a run has failed rows.
  retryButton_ = new QPushButton("Reintentar fallidos");
  retryButton_->setObjectName("reintentar");
  retryButton_->setEnabled(false);
  retryButton_->setAccessibleDescription(
      QStringLiteral("Vuelve a subir solo los archivos que fallaron en la última subida"));
  retryButton_->installEventFilter(this);
  connect(retryButton_, &QPushButton::clicked, this, &MainWindow::RetryFailed);
  row->addWidget(retryButton_);

  // Row 4: the folder.
  row = AddRow(column);
  auto* folderLabel = new QLabel("&Directorio:");
  row->addWidget(folderLabel);
  folderField_ = new QLineEdit;
  folderField_->setObjectName("le");
  folderField_->setAccessibleDescription(
      QStringLiteral("Carpeta con las facturas XML; Enter la revisa de nuevo"));
  folderField_->installEventFilter(this);
  folderLabel->setBuddy(folderField_);
  row->addWidget(folderField_);
  // The status texts are plain labels: a screen reader reads their text as
  // their name, and hears it change.
  folderStatus_ = new StatusLabel(kStatusOk);
  folderStatus_->setObjectName("lbstatus");
  folderStatus_->setAlignment(Qt::AlignCenter);
  folderStatus_->setMinimumWidth(400);
  folderStatus_->setAccessibleDescription(QStringLiteral("Estado de la carpeta"));
  row->addWidget(folderStatus_);

  // Above the table: which of its rows it shows.
  row = AddRow(column);
  auto* shownLabel = new QLabel("&Mostrar:");
  row->addWidget(shownLabel);
  shownRows_ = new QComboBox;
  shownRows_->setObjectName("mostrar");
  for (const RowFilterChoice& choice : kRowFilterChoices)
    shownRows_->addItem(QString::fromUtf8(choice.text), static_cast<int>(choice.filter));
  shownRows_->setAccessibleDescription(
      QStringLiteral("Qué filas muestra la tabla, según lo que hizo la última subida con ellas; "
                     "se exportan las que se muestran"));
  shownLabel->setBuddy(shownRows_);
  row->addWidget(shownRows_);
  row->addStretch(1);
  row->setContentsMargins(9, 0, 9, 0);

  // Row 5: the file table.
  row = AddRow(column);
  tableModel_ =
      new FileTableModel(rows_, setup_.locale, engine::HostOf(setup_.client->Server()), this);
  table_ = new FileTableView(tableModel_, setup_.open, *setup_.log);
  table_->setAccessibleName(QStringLiteral("Archivos XML y resultados"));
  table_->setAccessibleDescription(
      QStringLiteral("Una fila por archivo XML: archivo, PDF enviado, tamaño, subido, tiempo "
                     "y mensaje"));
  // Tab leaves the table for the next control instead of walking its cells;
  // the arrow keys move between rows.
  table_->setTabKeyNavigation(false);
  row->addWidget(table_);

  const auto addItem = [this](const char* name, const char* text, const char* description) {
    auto* item = new QLabel(QString::fromUtf8(text));
    item->setObjectName(name);
    item->setAccessibleDescription(QString::fromUtf8(description));
    statusBar()->addWidget(item);
    return item;
  };
  rowCountItem_ = addItem("sbitotal", kTotalReset, "Número de archivos XML de la tabla");
  uploadTotalsItem_ = addItem("sbitotaltamano", engine::NoUploadsText().c_str(),
                              "Facturas subidas, megabytes y velocidad");
  processedItem_ = addItem("sbistatus", "", "Archivos procesados de la subida");
  elapsedItem_ = addItem("sbitiempo", "", "Tiempo transcurrido de la subida");
  SizeStatusItems();

  // Tab follows the rows from top to bottom and each row from left to right.
  connect(shownRows_, &QComboBox::currentIndexChanged, this, [this] {
    table_->Shown()->SetFilter(static_cast<RowFilter>(shownRows_->currentData().toInt()));
  });

  QWidget* const order[] = {folderButton,  emailField_, passwordField_, uploadButton_,
                            skipUploaded_, resetButton, cancelButton,   retryButton_,
                            folderField_,  shownRows_,  table_};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void MainWindow::SizeStatusItems() {
  struct Item {
    QLabel* label;
    int width;        // at the reference font below
    QString longest;  // the longest text of a large run
  };
  const auto text = [](const std::string& t) { return QString::fromStdString(t); };
  const Item items[] = {
      {rowCountItem_, 200, TotalText(999999)},
      {uploadTotalsItem_, 300, text(engine::UploadTotalsText(99999, 9999.99, 99999.99))},
      {processedItem_, 300, text(engine::ProcessedText(99999, 99999))},
      {elapsedItem_, 200, text(engine::ElapsedText(9999.99))},
  };
  // The widths were chosen for a 9-point font at 96 dots per inch, 12 pixels
  // high: grow them with the font and the screen's logical DPI, but never
  // below what the longest text needs, and take from the spare room first
  // when they would not fit beside each other at the window's minimum width.
  const QFont font = rowCountItem_->font();
  const double scale = QFontInfo(font).pixelSize() / 12.0;
  const QFontMetrics metrics(font);
  int need[4], extra[4], needSum = 0, extraSum = 0;
  for (int i = 0; i < 4; ++i) {
    need[i] = metrics.horizontalAdvance(items[i].longest) + 2 * items[i].label->margin() + 8;
    extra[i] = std::max(0, static_cast<int>(std::lround(items[i].width * scale)) - need[i]);
    needSum += need[i];
    extraSum += extra[i];
  }
  // Room for the bar's margins, the frames between items and the size grip.
  const int budget = minimumWidth() - 4 * 8 - 24;
  const double share =
      extraSum > 0 ? std::clamp(double(budget - needSum) / extraSum, 0.0, 1.0) : 0.0;
  // A fixed size in both directions: a new text then never makes the status
  // bar lay itself out again, which an upload run would ask for hundreds of
  // times a second.
  for (int i = 0; i < 4; ++i) {
    items[i].label->setFixedSize(need[i] + static_cast<int>(extra[i] * share),
                                 items[i].label->sizeHint().height());
  }
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  FitToScreen();
}

void MainWindow::FitToScreen() {
  // The frame is known once the window exists; the whole window, title bar
  // included, must fit the screen it is on.
  QScreen* onScreen = screen();
  if (!onScreen) return;
  const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  const QRect available = onScreen->availableGeometry();
  const QSize minimum = MinimumWindowSize(available, frame);
  if (minimum == minimumSize()) return;
  setMinimumSize(minimum);
  SizeStatusItems();
  const QSize room(available.width() - frame.left() - frame.right(),
                   available.height() - frame.top() - frame.bottom());
  if (width() > room.width() || height() > room.height()) resize(size().boundedTo(room));
}

}  // namespace novu::gui
