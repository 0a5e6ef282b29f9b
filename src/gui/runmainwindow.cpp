#include "gui/runmainwindow.h"

#include <QApplication>
#include <QEventLoop>

#include "gui/mainwindow.h"
#include "shell/errorlog.h"

namespace novu::gui {

Error RunMainWindow(const shell::ConfDir& confdir, shell::Settings* settings) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    return Error::Of("no existe el objeto de aplicación de la interfaz gráfica");
  }
  if (!shell::LogError()) return Error::Of("el registro de errores no está abierto");

  WindowSetup setup;
  setup.confdir = confdir;
  setup.locale = QLocale::system();  // the user's separators, read once
  setup.log = shell::LogError();
  setup.settings = settings;

  MainWindow window(std::move(setup));
  QEventLoop loop;
  QObject::connect(&window, &MainWindow::closed, &loop, &QEventLoop::quit);
  window.show();
  loop.exec();
  return {};
}

}  // namespace novu::gui
