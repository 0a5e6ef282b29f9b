#include "gui/resultsexport.h"

#include <QAbstractItemModel>
#include <QDate>
#include <QDir>

#include "gui/filetable.h"

namespace novu::gui {

namespace {

// What a spreadsheet takes as the start of a formula: "=", "+", "-", "@" and
// their full-width forms, which some read as the same, and a leading tab,
// CR or LF, which some skip before looking.
bool StartsFormula(const QString& text) {
  if (text.isEmpty()) return false;
  switch (text.front().unicode()) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t':
    case u'\r':
    case u'\n':
    case 0xFF1D:  // ＝
    case 0xFF0B:  // ＋
    case 0xFF0D:  // －
    case 0xFF20:  // ＠
      return true;
    default:
      return false;
  }
}

}  // namespace

QString CsvField(const QString& text) {
  QString field = StartsFormula(text) ? u'\'' + text : text;
  field.replace(u'"', QStringLiteral("\"\""));
  return u'"' + field + u'"';
}

QByteArray ResultsCsv(const QAbstractItemModel& table) {
  const int columns = table.columnCount();
  const int rows = table.rowCount();
  QString text;
  // The table's columns, then the failure's exact text: the message column
  // explains it in plain words, and whoever reports it needs the words the
  // program used.
  const int fields = columns + 1;
  const auto record = [&](auto cellText) {
    for (int c = 0; c < fields; ++c) {
      if (c > 0) text += u',';
      text += CsvField(cellText(c));
    }
    text += QStringLiteral("\r\n");
  };
  record([&](int c) {
    if (c == columns) return QStringLiteral("Detalle");
    return table.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  });
  for (int r = 0; r < rows; ++r) {
    record([&](int c) {
      if (c == columns) return table.index(r, kColErr).data(kDetailRole).toString();
      const QString shown = table.index(r, c).data(Qt::DisplayRole).toString();
      // A check mark means nothing to a filter in a spreadsheet; a word does,
      // and a blank there would read as "not known".
      if (c == kColPdf || c == kColUploaded) {
        return shown.isEmpty() ? QStringLiteral("No") : QStringLiteral("Sí");
      }
      return shown;
    });
  }
  return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QString SuggestedExportPath(const QString& folder, const QDate& date) {
  const QString name = QStringLiteral("resultados-%1.csv").arg(date.toString(Qt::ISODate));
  return QDir::toNativeSeparators(QDir(folder).filePath(name));
}

QString ExportFailureText(const QString& path, const QString& error) {
  return QStringLiteral(
             "No se pudieron guardar los resultados en el archivo:\n%1\n\nCausa: %2\n\n"
             "Si el archivo está abierto en otro programa (por ejemplo, en la hoja de "
             "cálculo), ciérrelo; si no, elija otra carpeta o nombre. Luego vuelva a "
             "exportar.")
      .arg(path, error);
}

}  // namespace novu::gui
