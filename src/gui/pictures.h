#pragma once

#include <QPixmap>
#include <QString>

namespace novu::gui {

// Decodes a PNG file; a null pixmap when it is missing or unreadable. The
// format is fixed so the toolkit neither probes the content nor loads its
// image-format plugins, which costs noticeable start-up time.
QPixmap LoadPng(const QString& path);

}  // namespace novu::gui
