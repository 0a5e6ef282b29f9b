#include "app/startup.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/dorvel.h"
#include "engine/upload.h"
#include "gui/runmainwindow.h"
#include "shell/errorlog.h"
#include "shell/platform.h"
#include "shell/startup.h"

namespace novu::app {

namespace {

QtMessageHandler previousHandler = nullptr;

// The toolkit reports a window it cannot create (no display, no platform
// plugin) as a fatal message; it goes to the error log and ends with status 1.
void LogToolkitFatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    if (shell::ErrorLog* log = shell::LogError()) log->Fatal(message.toStdString());
  }
  if (previousHandler) previousHandler(type, context, message);
}

QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {256, 128, 64, 48, 32, 16}) {
    icon.addFile(QStringLiteral(":/icons/app-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace

QStringList SpanishTranslationFolders() {
  return {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
          QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

bool InstallQtSpanish(QCoreApplication& app, const QStringList& folders) {
  for (const QString& folder : folders) {
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_es"), folder)) {
      QCoreApplication::installTranslator(translator);
      return true;
    }
    delete translator;
  }
  return false;
}

void Run(int& argc, char** argv) {
  platform::TuneAllocatorForWorkers();

  // 1. Application identity; it names the configuration folder.
  QCoreApplication::setOrganizationName(QString::fromUtf8(shell::kOrganization));
  QCoreApplication::setApplicationName(QString::fromUtf8(shell::kProduct));
  // Lets a Wayland desktop match the window to its installed desktop file and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral(NOVU_APP_ID));

  // 2-3. Settings store and CONFDIR, the folder of its file.
  const std::string confdir = shell::ConfigDirFor(shell::kOrganization, shell::kProduct);
  shell::SetCONFDIR(confdir);
  // Without an application-data folder the store has no file: nothing is
  // loaded and saving fails.
  const std::string settingsPath = confdir.empty() ? std::string() : confdir + "settings.ini";

  // 4. Service address for the API client.
  dorvel::SetServer(engine::kDefaultServer);

  // 5-6. Error log (ends the process itself when it cannot open), pictures.
  shell::ErrorLog& log = shell::initlogs(confdir);
  shell::initresources(confdir);

  // 7-8. Settings.
  shell::Settings settings;
  if (Error err = settings.Load(settingsPath)) log.Fatal(err.Text());

  // 9. The window.
  previousHandler = qInstallMessageHandler(LogToolkitFatal);
  // Never destroyed: upload threads may still be waiting on it when the
  // process ends below.
  auto* application = new QApplication(argc, argv);
  // Every word of the window is Spanish; so are Qt's own dialogs and buttons.
  InstallQtSpanish(*application, SpanishTranslationFolders());
  // Decoding the six icon sizes takes a good share of the time before the
  // window shows; the window system takes the icon just as well a moment later.
  QTimer::singleShot(0, application,
                     [application] { application->setWindowIcon(ApplicationIcon()); });
  if (Error err = gui::RunMainWindow()) log.Fatal(err.Text());

  // 10. Save the settings.
  if (Error err = settings.Save(settingsPath)) log.Fatal(err.Text());

  // 11. A scan or an upload still going ends with the process: skip static
  // destructors, which would race those threads.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace novu::app
