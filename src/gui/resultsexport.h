#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

class QAbstractItemModel;

namespace novu::gui {

// One field of a CSV record as RFC 4180 writes it, always in double quotes
// with inner quotes doubled: a spreadsheet set to another separator (";" in
// Spanish settings) then still reads each field whole. Paths and messages
// come from outside; a spreadsheet would run a cell that begins with "=",
// "+", "-", "@" (or their full-width forms), a tab, a CR or an LF as a
// formula, so such a text gets a leading apostrophe, which makes the
// spreadsheet take it as plain text.
QString CsvField(const QString& text);

// The file table's rows as a CSV file for a spreadsheet: UTF-8 with a
// byte-order mark (so that a spreadsheet reads the accents right), a header
// of the column titles, then one record per row in the table's order, each
// ended by CR LF. Cells are the texts the table shows, in the columns'
// own order; the two check-mark columns read "Sí" or "No". A last column
// "Detalle" holds each failure's exact text. `table` may be a filtering view
// of the rows: what it shows is what is written.
QByteArray ResultsCsv(const QAbstractItemModel& table);

// Where the export dialog opens: `folder`/resultados-YYYY-MM-DD.csv for
// the given date, with the system's separators.
QString SuggestedExportPath(const QString& folder, const QDate& date);

// The box text for an export file that could not be written.
QString ExportFailureText(const QString& path, const QString& error);

}  // namespace novu::gui
