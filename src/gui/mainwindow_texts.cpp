// What the main window says in its own words: the folder dialog's labels,
// the notices and questions of its boxes, the about box.
#include "gui/mainwindow.h"

#include <QFileDialog>
#include <QString>

#include <cstddef>

#include "config.h"

namespace novu::gui {

void UseMexicanWords(QFileDialog& dialog) {
  // Only Qt's own dialog has these labels; a system dialog speaks the
  // system's language.
  const bool folders = dialog.fileMode() == QFileDialog::Directory;
  dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Ver en:"));
  dialog.setLabelText(QFileDialog::FileName, folders ? QStringLiteral("&Carpeta:")
                                                     : QStringLiteral("&Nombre de archivo:"));
  dialog.setLabelText(QFileDialog::FileType, QStringLiteral("&Tipo de archivo:"));
  dialog.setLabelText(QFileDialog::Accept, dialog.acceptMode() == QFileDialog::AcceptSave
                                               ? QStringLiteral("&Guardar")
                                               : QStringLiteral("&Seleccionar"));
  dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Cancelar"));
}

QString EmptyXmlNotice(std::size_t emptyXml) {
  if (emptyXml == 0) return {};
  if (emptyXml == 1) return QStringLiteral("1 archivo XML vacío no se lista");
  return QStringLiteral("%1 archivos XML vacíos no se listan").arg(qulonglong(emptyXml));
}

QString CloseDuringRunQuestion() {
  return QStringLiteral(
      "Hay una subida en curso. Si cierra ahora, se cancela: los envíos en curso se cortan "
      "(esos archivos habrá que volver a subirlos) y los demás quedan sin subir.\n\n¿Desea "
      "cancelar la subida y cerrar?");
}

QString AboutText(int year) {
  return QStringLiteral(
             " NOVU Dórvel, versión %2\n"
             "\n"
             " Talvenorex Soluciones SA de CV\n"
             " Todos los derechos reservados 2018-%1\n"
             "\n"
             " Reportar Fallos: https://soporte.talvenorex.mx\n"
             " Más Información: https://www.talvenorex.mx")
      .arg(year)
      .arg(QString::fromUtf8(config::kVersion));
}

}  // namespace novu::gui
