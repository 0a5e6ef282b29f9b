/*
 * Decodes a PNG through QImage and converts it to a pixmap last, which needs the GUI application
 * object.
 */
#include "gui/pictures.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace novu::gui {

QPixmap LoadPng(const QString& path) {
  if (!QFileInfo::exists(path)) return {};
  QImageReader reader(path, "png");
  reader.setAutoDetectImageFormat(false);
  const QImage image = reader.read();
  return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

}  // namespace novu::gui
