#include "gui/filetable.h"

#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <vector>

#include "api/dorvel.h"
#include "engine/explain.h"
#include "shell/errorlog.h"

namespace novu::gui {

namespace {

const QString kCheckMark = QString(QChar(0x2714));

struct ColumnSpec {
  const char* title;
  int width;
  Qt::Alignment alignment;
};

const ColumnSpec kColumns[kColumnCount] = {
    {"Archivo", 500, Qt::AlignLeft | Qt::AlignVCenter},
    {"PDF", 50, Qt::AlignLeft | Qt::AlignVCenter},
    {"Tamaño (KB)", 100, Qt::AlignRight | Qt::AlignVCenter},
    {"Subido", 50, Qt::AlignLeft | Qt::AlignVCenter},
    {"Tiempo (Seg)", 100, Qt::AlignRight | Qt::AlignVCenter},
    {"Mensaje", 100, Qt::AlignLeft | Qt::AlignVCenter},
    {"Versión", 60, Qt::AlignLeft | Qt::AlignVCenter},
    {"Emisor", 120, Qt::AlignLeft | Qt::AlignVCenter},
    {"Receptor", 120, Qt::AlignLeft | Qt::AlignVCenter},
    {"UUID", 290, Qt::AlignLeft | Qt::AlignVCenter},
    {"Cuentas", 200, Qt::AlignLeft | Qt::AlignVCenter},
};

QString JoinedOwners(const std::vector<std::string>& owners) {
  QStringList list;
  for (const std::string& rfc : owners) list << QString::fromStdString(rfc);
  return list.join(QStringLiteral(", "));
}

// A tip reads an empty field as a word, where a cell may stay blank.
QString OrWord(const std::string& text, const char* word) {
  return text.empty() ? QString::fromUtf8(word) : QString::fromStdString(text);
}

// One line per cell, elided: a path at its start, so that the file name and
// the folders nearest to it (the month's, the client's) stay in view. The
// current row keeps its result colour and is marked by a frame in the
// selection colour instead of being filled with it.
class FileCellDelegate final : public QStyledItemDelegate {
 public:
  // The view is also the QObject parent and deletes the delegate; setItemDelegate takes no
  // ownership.
  explicit FileCellDelegate(QTableView* view) : QStyledItemDelegate(view), view_(view) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    const bool framed =
        (opt.state & QStyle::State_Selected) && index.data(Qt::BackgroundRole).isValid();
    if (framed) opt.state &= ~QStyle::State_Selected;
    QStyledItemDelegate::paint(painter, opt, index);
    if (!framed) return;
    const QHeaderView* header = view_->horizontalHeader();
    const int visual = header->visualIndex(index.column());
    const QRect r = option.rect;
    const QColor frame = option.palette.color(QPalette::Active, QPalette::Highlight);
    constexpr int kFrame = 2;
    painter->save();
    painter->fillRect(QRect(r.left(), r.top(), r.width(), kFrame), frame);
    painter->fillRect(QRect(r.left(), r.bottom() - kFrame + 1, r.width(), kFrame), frame);
    if (visual == 0) painter->fillRect(QRect(r.left(), r.top(), kFrame, r.height()), frame);
    // Optional columns may be hidden anywhere among the last ones.
    int lastShown = header->count() - 1;
    while (lastShown > 0 && header->isSectionHidden(header->logicalIndex(lastShown))) --lastShown;
    if (visual == lastShown) {
      painter->fillRect(QRect(r.right() - kFrame + 1, r.top(), kFrame, r.height()), frame);
    }
    painter->restore();
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->features &= ~QStyleOptionViewItem::WrapText;
    option->textElideMode = index.column() == kColPath ? Qt::ElideLeft : Qt::ElideRight;
  }

 private:
  QTableView* view_;
};

}  // namespace

QString RowDetails(const engine::FileData& row) {
  const engine::FileData::Identity id = row.Identified();
  const std::vector<std::string> owners = row.UploadedTo();
  if (id.Version.empty() && owners.empty()) return {};
  return QStringLiteral("Versión: %1\nEmisor: %2\nReceptor: %3\nUUID: %4\nCuentas: %5")
      .arg(OrWord(id.Version, "(no identificado)"), OrWord(id.Emisor, "(sin RFC)"),
           OrWord(id.Receptor, "(sin RFC)"), OrWord(id.UUID, "(sin timbre)"),
           owners.empty() ? QStringLiteral("(no se subió a ninguna)") : JoinedOwners(owners));
}

CellColors StyleFileCell(const engine::FileList& rows, int row, int column) {
  CellColors c;
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return c;
  const engine::FileData& item = *rows[static_cast<std::size_t>(row)];
  const bool uploaded = item.Uploaded();
  if (uploaded) c.background = kUploadedBackground;
  if (item.HasErr()) {
    c.background = kErrorBackground;
  } else if (!uploaded && item.Outcome() == engine::RowOutcome::kNoOwner) {
    c.background = kNoOwnerBackground;
  } else if (item.Outcome() == engine::RowOutcome::kAlreadyUploaded ||
             item.Outcome() == engine::RowOutcome::kDuplicate) {
    // What this run did, over the green an earlier run may have left: left
    // out, as the journal or an earlier row shows it already went there.
    c.background = kAlreadyUploadedBackground;
  }
  if (column == kColProccess && !uploaded) c.text = kNotUploadedTimeText;
  return c;
}

engine::RowOrder RowOrderOf(int column, Qt::SortOrder order) {
  static constexpr engine::SortColumn kSortColumns[kColumnCount] = {
      engine::SortColumn::Path,     engine::SortColumn::Pdf,      engine::SortColumn::Size,
      engine::SortColumn::Uploaded, engine::SortColumn::Proccess, engine::SortColumn::Err,
      engine::SortColumn::Version,  engine::SortColumn::Emisor,   engine::SortColumn::Receptor,
      engine::SortColumn::Uuid,     engine::SortColumn::Cuentas,
  };
  engine::RowOrder rowOrder;
  if (column >= 0 && column < kColumnCount) rowOrder.column = kSortColumns[column];
  rowOrder.order =
      order == Qt::DescendingOrder ? engine::SortOrder::Descending : engine::SortOrder::Ascending;
  return rowOrder;
}

FileTableModel::FileTableModel(engine::FileList& rows, QLocale locale, std::string serviceHost,
                               QObject* parent)
    : QAbstractTableModel(parent),
      rows_(rows),
      locale_(std::move(locale)),
      serviceHost_(std::move(serviceHost)) {}

// A valid parent is a cell, and cells of a table have no children.
int FileTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FileTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

std::string FileTableModel::MessageShown(const engine::FileData& f) const {
  if (Error err = f.ErrValue()) return engine::ExplainRowError(err, serviceHost_);
  return f.Note();
}

QString FileTableModel::FormatSeconds(const QLocale& locale, double seconds) {
  // QLocale groups the integer digits unless told otherwise.
  return locale.toString(seconds, 'f', 2);
}

QVariant FileTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const int col = index.column();
  switch (role) {
    case Qt::DisplayRole: {
      const engine::FileData& f = *rows_[static_cast<std::size_t>(index.row())];
      switch (col) {
        case kColPath:
          return QString::fromStdString(f.Path);
        case kColPdf:
          return f.IsPdf() ? kCheckMark : QString();
        case kColSize:
          return QString::number(f.Size);
        case kColUploaded:
          return f.Uploaded() ? kCheckMark : QString();
        case kColProccess:
          return FormatSeconds(locale_, f.Proccess());
        case kColErr:
          return QString::fromStdString(MessageShown(f));
        case kColVersion:
          return QString::fromStdString(f.Identified().Version);
        case kColEmisor:
          return QString::fromStdString(f.Identified().Emisor);
        case kColReceptor:
          return QString::fromStdString(f.Identified().Receptor);
        case kColUuid:
          return QString::fromStdString(f.Identified().UUID);
        case kColCuentas:
          return JoinedOwners(f.UploadedTo());
        default:
          return {};
      }
    }
    case Qt::ToolTipRole: {
      // The path and the message are elided to one line; their tips have the
      // whole text, and a failure's its exact wording too. Every cell's tip
      // tells what the row is and where it went.
      const engine::FileData& f = *rows_[static_cast<std::size_t>(index.row())];
      QString tip;
      if (col == kColPath) tip = QString::fromStdString(f.Path);
      if (col == kColErr) {
        const std::string shown = MessageShown(f);
        const std::string err = f.Err();
        tip = QString::fromStdString(err.empty() || err == shown ? shown
                                                                 : shown + "\n\nDetalle: " + err);
      }
      const QString details = RowDetails(f);
      if (!details.isEmpty()) tip += (tip.isEmpty() ? QString() : QStringLiteral("\n\n")) + details;
      return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case kDetailRole: {
      if (col != kColErr) return {};
      return QString::fromStdString(rows_[static_cast<std::size_t>(index.row())]->Err());
    }
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(kColumns[col].alignment);
    case Qt::BackgroundRole: {
      const CellColors c = StyleFileCell(rows_, index.row(), col);
      return c.background ? QVariant(*c.background) : QVariant();
    }
    case Qt::ForegroundRole: {
      const CellColors c = StyleFileCell(rows_, index.row(), col);
      return c.text ? QVariant(*c.text) : QVariant();
    }
    default:
      return {};
  }
}

QVariant FileTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromUtf8(kColumns[section].title);
    case Qt::InitialSortOrderRole:
      return int(Qt::AscendingOrder);
    default:
      return {};
  }
}

void FileTableModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= kColumnCount) return;
  sortColumn_ = column;
  sortOrder_ = order;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const std::vector<std::size_t> perm = engine::SortRows(rows_, RowOrderOf(column, order));
  // Keep the current row and the selection on their records.
  std::vector<int> newRowOf(perm.size());
  for (std::size_t n = 0; n < perm.size(); ++n) newRowOf[perm[n]] = static_cast<int>(n);
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& i : before) {
    after.push_back(index(newRowOf[static_cast<std::size_t>(i.row())], i.column()));
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void FileTableModel::TakeList(engine::FileList list) {
  beginResetModel();
  rows_ = std::move(list);
  engine::SortRows(rows_, Order());
  endResetModel();
}

int FileTableView::ColumnWidth(int column) const {
  // Wide enough for the title beside the sort mark, which the style draws
  // over the title's end in a narrow column ("PDF", "Subido").
  const QHeaderView* header = horizontalHeader();
  const QStyle* st = header->style();
  const int margin = st->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  const int mark = st->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
  const int title =
      header->fontMetrics().horizontalAdvance(QString::fromUtf8(kColumns[column].title));
  return std::max(kColumns[column].width, title + mark + 4 * margin);
}

RowFilterModel::RowFilterModel(FileTableModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source) {
  setDynamicSortFilter(false);
  setSourceModel(source);
}

void RowFilterModel::SetFilter(RowFilter filter) {
  if (filter == filter_) return;
  filter_ = filter;
  invalidateFilter();
}

void RowFilterModel::Refresh() {
  if (filter_ != RowFilter::kAll) invalidateFilter();
}

bool RowFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
  if (filter_ == RowFilter::kAll) return true;
  const auto& rows = source_->Rows();
  if (sourceRow < 0 || static_cast<std::size_t>(sourceRow) >= rows.size()) return false;
  const engine::RowOutcome outcome = rows[static_cast<std::size_t>(sourceRow)]->Outcome();
  switch (filter_) {
    case RowFilter::kFailed:
      return outcome == engine::RowOutcome::kFailed;
    case RowFilter::kNoOwner:
      return outcome == engine::RowOutcome::kNoOwner;
    case RowFilter::kNotCfdi:
      return outcome == engine::RowOutcome::kNotCfdi;
    case RowFilter::kUploaded:
      return outcome == engine::RowOutcome::kUploaded;
    case RowFilter::kAlreadyUploaded:
      return outcome == engine::RowOutcome::kAlreadyUploaded;
    case RowFilter::kAll:
      break;
  }
  return true;
}

FileTableView::FileTableView(FileTableModel* model, Opener opener, shell::ErrorLog& log,
                             QWidget* parent)
    : QTableView(parent),
      model_(model),
      shown_(new RowFilterModel(model, this)),
      opener_(std::move(opener)),
      log_(log) {
  setObjectName("tableView");
  setModel(shown_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSortingEnabled(false);  // sorting is ours: it reorders the list itself
  setWordWrap(false);
  setItemDelegate(new FileCellDelegate(this));

  QHeaderView* header = horizontalHeader();
  header->setSectionsMovable(true);
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  header->setSortIndicator(model_->SortColumn(), model_->SortOrder());
  // The messages are the longest texts: the last column takes the width
  // that the others leave, instead of a strip of empty table beside them.
  header->setStretchLastSection(true);
  for (int c = 0; c < kColumnCount; ++c) setColumnWidth(c, ColumnWidth(c));
  connect(header, &QHeaderView::sectionClicked, this, &FileTableView::OnHeaderClicked);

  // The optional columns start hidden; the header's context menu shows them.
  columnsMenu_ = new QMenu(this);
  columnsMenu_->setObjectName("columnas");
  for (int c = kFirstOptionalColumn; c < kColumnCount; ++c) {
    setColumnHidden(c, true);
    QAction* action = columnsMenu_->addAction(QString::fromUtf8(kColumns[c].title));
    action->setCheckable(true);
    connect(action, &QAction::toggled, this, [this, c](bool shown) {
      setColumnHidden(c, !shown);
      // A column hidden since the view was made comes back at zero width.
      if (shown && columnWidth(c) == 0) setColumnWidth(c, kColumns[c].width);
    });
  }
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(header, &QHeaderView::customContextMenuRequested, this,
          [this, header](const QPoint& at) { columnsMenu_->popup(header->mapToGlobal(at)); });

  viewport()->installEventFilter(this);
}

// A second click on the sorted column reverses it; another column starts ascending.
void FileTableView::OnHeaderClicked(int column) {
  Qt::SortOrder order = Qt::AscendingOrder;
  if (column == model_->SortColumn()) {
    order = model_->SortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
  }
  model_->sort(column, order);
  // The header flips its own mark on a click; make it show our state.
  horizontalHeader()->setSortIndicator(model_->SortColumn(), model_->SortOrder());
}

void FileTableView::SetCurrentRow(int row) {
  if (row == -1) {
    selectionModel()->clear();
    return;
  }
  if (row < 0 || row >= model_->rowCount()) return;
  // A row the filter hides is not shown, and so not made current.
  const QModelIndex idx = shown_->mapFromSource(model_->index(row, 0));
  if (!idx.isValid()) return;
  selectionModel()->setCurrentIndex(
      idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(idx);
  // The workers change records without notice, so every visible row is
  // redrawn, the strip right of the last column included. The paint itself
  // waits until the event loop is idle, however many rows are made current
  // meanwhile.
  viewport()->update();
}

void FileTableView::SetCurrentRecord(const engine::FileData* record) {
  const auto& rows = model_->Rows();
  const auto at = std::find_if(rows.begin(), rows.end(), [record](const engine::FileDataPtr& r) {
    return r.get() == record;
  });
  if (at != rows.end()) SetCurrentRow(static_cast<int>(at - rows.begin()));
}

int FileTableView::SourceRow(int viewRow) const {
  const QModelIndex source = shown_->mapToSource(shown_->index(viewRow, 0));
  return source.isValid() ? source.row() : -1;
}

void FileTableView::OpenCurrentFile() {
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return;
  const int row = SourceRow(current.row());
  const auto& rows = model_->Rows();
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return;
  if (Error err = opener_(rows[static_cast<std::size_t>(row)]->Path)) {
    log_.Log("Error al tratar de abrir archivo: " + err.Text());
  }
}

// The release is passed on rather than consumed, so the view still finishes its own click
// handling.
bool FileTableView::eventFilter(QObject* watched, QEvent* event) {
  // Runs before the view's own handling; the press already made its row current.
  if (watched == viewport() && event->type() == QEvent::MouseButtonRelease) OpenCurrentFile();
  return QTableView::eventFilter(watched, event);
}

void FileTableView::paintEvent(QPaintEvent* event) {
  // The cells paint their own background; this spreads a coloured row's
  // background over the viewport's whole width, beyond the last column.
  const int rows = shown_->rowCount();
  if (rows > 0) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int first = rowAt(std::max(0, area.top()));
    int last = rowAt(area.bottom());
    if (last < 0) last = rows - 1;
    for (int r = first; first >= 0 && r <= last; ++r) {
      const CellColors c = StyleFileCell(model_->Rows(), SourceRow(r), -1);
      if (!c.background) continue;
      painter.fillRect(QRect(area.left(), rowViewportPosition(r), area.width(), rowHeight(r)),
                       *c.background);
    }
  }
  QTableView::paintEvent(event);
}

}  // namespace novu::gui
