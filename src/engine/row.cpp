#include "engine/row.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>

namespace novu::engine {

namespace {

// Extracts each row's key once (the message needs its lock, and a header
// click on 100,000 rows must stay well under a frame budget), sorts positions
// and then permutes the list.
template <class KeyFn>
std::vector<std::size_t> StableSortByKey(FileList& rows, bool descending, KeyFn key) {
  using Key = decltype(key(*rows.front()));
  std::vector<Key> keys;
  keys.reserve(rows.size());
  for (const auto& r : rows) keys.push_back(key(*r));

  std::vector<std::size_t> perm(rows.size());
  std::iota(perm.begin(), perm.end(), std::size_t{0});
  const auto less = [&](std::size_t a, std::size_t b) {
    return descending ? keys[b] < keys[a] : keys[a] < keys[b];
  };
  // A scan result often arrives already in order; checking first keeps that cheap.
  if (!std::is_sorted(perm.begin(), perm.end(), less)) {
    std::stable_sort(perm.begin(), perm.end(), less);
    FileList sorted;
    sorted.reserve(rows.size());
    for (std::size_t i : perm) sorted.push_back(std::move(rows[i]));
    rows.swap(sorted);
  }
  return perm;
}

}  // namespace

std::vector<std::size_t> SortRows(FileList& rows, RowOrder order) {
  if (rows.empty()) return {};
  const bool desc = order.order == SortOrder::Descending;
  switch (order.column) {
    case SortColumn::Pdf:
      return StableSortByKey(rows, desc, [](const FileData& f) { return f.IsPdf(); });
    case SortColumn::Size:
      return StableSortByKey(rows, desc, [](const FileData& f) { return f.Size; });
    case SortColumn::Uploaded:
      return StableSortByKey(rows, desc, [](const FileData& f) { return f.Uploaded(); });
    case SortColumn::Proccess:
      return StableSortByKey(rows, desc, [](const FileData& f) { return f.Proccess(); });
    case SortColumn::Err:
      // The message column shows the failure, or else the note.
      return StableSortByKey(rows, desc, [](const FileData& f) { return f.Message(); });
    case SortColumn::Version:
      return StableSortByKey(rows, desc, [](const FileData& f) { return f.Identified().Version; });
    case SortColumn::Emisor:
      return StableSortByKey(rows, desc, [](const FileData& f) { return f.Identified().Emisor; });
    case SortColumn::Receptor:
      return StableSortByKey(rows, desc, [](const FileData& f) { return f.Identified().Receptor; });
    case SortColumn::Uuid:
      return StableSortByKey(rows, desc, [](const FileData& f) { return f.Identified().UUID; });
    case SortColumn::Cuentas:
      return StableSortByKey(rows, desc, [](const FileData& f) { return f.UploadedTo(); });
    case SortColumn::Path:
      break;
  }
  // Path never changes and the record outlives the sort, so a view will do.
  return StableSortByKey(rows, desc, [](const FileData& f) { return std::string_view(f.Path); });
}

}  // namespace novu::engine
