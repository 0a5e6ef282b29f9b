#include "gui/runmainwindow.h"

#include <QApplication>
#include <QEventLoop>

#include "gui/mainwindow.h"

namespace novu::gui {

Error RunMainWindow(const shell::ConfDir& confdir, shell::ErrorLog& log, api::Client& client,
                    shell::Settings* settings) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    return Error::Of("no existe el objeto de aplicación de la interfaz gráfica");
  }

  WindowSetup setup;
  setup.confdir = confdir;
  setup.locale = QLocale::system();  // the user's separators, read once
  setup.log = &log;
  setup.client = &client;
  setup.settings = settings;

  MainWindow window(std::move(setup));
  QEventLoop loop;
  QObject::connect(&window, &MainWindow::closed, &loop, &QEventLoop::quit);
  window.show();
  loop.exec();
  return {};
}

}  // namespace novu::gui
