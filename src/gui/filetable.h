#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QLocale>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QTableView>

#include <functional>
#include <optional>
#include <string>

#include "common/error.h"
#include "engine/row.h"

namespace novu::shell {
class ErrorLog;
}

namespace novu::gui {

// Column indices; they stay fixed when the user drags a header elsewhere.
enum FileColumn {
  kColPath = 0,
  kColPdf = 1,
  kColSize = 2,
  kColUploaded = 3,
  kColProccess = 4,
  kColErr = 5,
  // Optional columns, hidden at first and shown from the header's context
  // menu: what identification found, and the accounts the row went to.
  kColVersion = 6,
  kColEmisor = 7,
  kColReceptor = 8,
  kColUuid = 9,
  kColCuentas = 10,
  kColumnCount = 11,
};
inline constexpr int kFirstOptionalColumn = kColVersion;

// The lines a row's tool tip adds about the file: "Versión: …", "Emisor: …",
// "Receptor: …", "UUID: …", "Cuentas: …"; empty before a run has identified
// it as a CFDI.
QString RowDetails(const engine::FileData& row);

// The exact failure text of a row, beside the plain explanation that the
// message column shows: the cell's tip and the export's "Detalle" column.
inline constexpr int kDetailRole = Qt::UserRole + 1;

inline const QColor kUploadedBackground{100, 255, 0};
inline const QColor kErrorBackground{255, 100, 0};
// A CFDI that no account of the login owns: handled, neither uploaded nor
// failed, so neither green nor orange.
inline const QColor kNoOwnerBackground{214, 220, 228};
// Left out because the journal shows it already uploaded, or an earlier row
// of the run uploaded the same CFDI: the run neither
// uploaded it nor failed, so neither green nor orange, nor the grey of a
// CFDI nobody owns.
inline const QColor kAlreadyUploadedBackground{168, 208, 255};
inline const QColor kNotUploadedTimeText{255, 255, 255};

// Colours a cell may take over the view's defaults; unset keeps the default.
struct CellColors {
  std::optional<QColor> background;
  std::optional<QColor> text;
};

// Colours of the cell at (row, column) of `rows`; column -1 asks for the
// row as a whole. A row index outside the list keeps the defaults.
CellColors StyleFileCell(const engine::FileList& rows, int row, int column);

// The row order a header click on `column` with `order` asks for.
engine::RowOrder RowOrderOf(int column, Qt::SortOrder order);

// Table model read straight from the window's row list. It keeps no copy of
// the records: every paint reads the fields as the workers left them.
class FileTableModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  // `serviceHost`: the service's host, as a row's failure explained names it.
  FileTableModel(engine::FileList& rows, QLocale locale, std::string serviceHost = {},
                 QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void sort(int column, Qt::SortOrder order) override;

  // Replaces the row list with `list`, sorted by the current sort column and
  // order, in one step as far as the view can tell.
  void TakeList(engine::FileList list);
  int SortColumn() const { return sortColumn_; }
  Qt::SortOrder SortOrder() const { return sortOrder_; }
  // The current sort as the rows' own order, for lists sorted off this thread.
  engine::RowOrder Order() const { return RowOrderOf(sortColumn_, sortOrder_); }
  const engine::FileList& Rows() const { return rows_; }

  static QString FormatSeconds(const QLocale& locale, double seconds);
  // What the message column shows of a row: its failure explained in plain
  // words, or else its note.
  std::string MessageShown(const engine::FileData& f) const;

 private:
  engine::FileList& rows_;
  QLocale locale_;
  std::string serviceHost_;
  int sortColumn_ = kColPath;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

// Which rows the table shows, by what the last run made of them.
enum class RowFilter { kAll, kFailed, kNoOwner, kNotCfdi, kUploaded, kAlreadyUploaded };

// The "Mostrar" choices, in their order, with the filter each stands for.
struct RowFilterChoice {
  const char* text;
  RowFilter filter;
};
inline constexpr RowFilterChoice kRowFilterChoices[] = {
    {"Todos", RowFilter::kAll},          {"Con error", RowFilter::kFailed},
    {"Sin cuenta", RowFilter::kNoOwner}, {"No son CFDI", RowFilter::kNotCfdi},
    {"Subidos", RowFilter::kUploaded},   {"Ya subidos", RowFilter::kAlreadyUploaded},
};

// The rows of the table's model that the filter lets through, in the
// model's own order (the model sorts the list itself; this never sorts).
class RowFilterModel final : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  explicit RowFilterModel(FileTableModel* source, QObject* parent = nullptr);
  void SetFilter(RowFilter filter);
  RowFilter Filter() const { return filter_; }
  // The rows' outcomes change without notice during a run: asks the
  // filter again. Cheap when every row is shown.
  void Refresh();

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  FileTableModel* source_;
  RowFilter filter_ = RowFilter::kAll;
};

// The file table: fixed column widths but the last, which takes the rest,
// header-click sorting of the row list
// itself, whole-row colours and opening the current row's file on every mouse
// release over the rows or the empty area below them.
class FileTableView final : public QTableView {
  Q_OBJECT
 public:
  using Opener = std::function<Error(const std::string&)>;

  // A file that cannot be opened is reported in `log`.
  FileTableView(FileTableModel* model, Opener opener, shell::ErrorLog& log,
                QWidget* parent = nullptr);

  // Selects `row` alone, gives it the focus mark and scrolls it into view;
  // -1 clears the current row; any other index that names no row does nothing.
  void SetCurrentRow(int row);
  // The same for the row that shows `record`; nothing when no row does.
  void SetCurrentRecord(const engine::FileData* record);
  // Opens the current row's file with its associated program.
  void OpenCurrentFile();
  // The header's context menu: one checkable entry per optional column.
  QMenu* ColumnsMenu() const { return columnsMenu_; }
  // What the view shows of the model: the rows that the filter lets through.
  RowFilterModel* Shown() const { return shown_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnHeaderClicked(int column);
  // The column's width: its usual one, or what its title and sort mark need.
  int ColumnWidth(int column) const;
  // The model's row that the view's row `viewRow` shows; -1 for none.
  int SourceRow(int viewRow) const;

  FileTableModel* model_;
  RowFilterModel* shown_;
  Opener opener_;
  shell::ErrorLog& log_;
  QMenu* columnsMenu_ = nullptr;
};

}  // namespace novu::gui
