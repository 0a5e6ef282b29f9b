#pragma once

#include <cstddef>
#include <vector>

#include "files/files.h"

namespace novu::files {

// The row fields a list of rows can be ordered by.
enum class SortColumn {
  Path,
  Pdf,
  Size,
  Uploaded,
  Proccess,
  Err,
  // What identification found, and where the row went.
  Version,
  Emisor,
  Receptor,
  Uuid,
  Cuentas,
};

enum class SortOrder { Ascending, Descending };

// How the file table orders its rows; the default is the order a scan is shown
// and uploaded in: full path, byte by byte.
struct RowOrder {
  SortColumn column = SortColumn::Path;
  SortOrder order = SortOrder::Ascending;
};

// Stable in-place sort of `rows`: texts byte by byte, numbers by value, false
// before true; rows with equal keys keep their relative order in either
// direction. Returns the permutation applied, perm[new] = old, so that a view
// can keep its selection on the same records. Safe on any thread for a list
// nobody else sees; fields a worker is still writing are read once per row.
std::vector<std::size_t> SortRows(FileList& rows, RowOrder order);

}  // namespace novu::files
