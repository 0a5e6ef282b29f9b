#pragma once
// The main window's texts that its building and its behaviour both show.

#include <QString>

#include <cstddef>

namespace novu::gui::window_texts {

inline constexpr const char* kWindowTitle = "NOVU Dórvel - Subida Masiva de CFDI";
inline constexpr const char* kStatusOk = "Status: OK";
inline constexpr const char* kTotalReset = "Total de XML: 0";

inline QString TotalText(std::size_t rows) {
  return QStringLiteral("Total de XML: %1 ").arg(static_cast<qulonglong>(rows));
}

}  // namespace novu::gui::window_texts
