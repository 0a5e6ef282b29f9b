#include "app/startup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/dorvel.h"
#include "api/service_address.h"
#include "config.h"
#include "gui/mainwindow.h"
#include "gui/runmainwindow.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "shell/confdir.h"
#include "shell/errorlog.h"
#include "shell/exit.h"
#include "shell/pictures.h"
#include "shell/settings.h"

namespace novu::app {

namespace {

const char* const kBoxTitle = "NOVU Dórvel - Subida Masiva de CFDI";

// Another service address for a check of the program on this machine (the
// window under Wine against the stand-in service). Only an address of this
// machine is taken, so the variable can never send the password elsewhere.
const char* const kServerOverride = "NOVU_DORVEL_SERVER";

QtMessageHandler previousHandler = nullptr;

// The text of a fatal failure whose box is being brought up. Set once, on
// the main thread, before the toolkit is asked for a screen; read by the
// message handler on whatever thread reports the toolkit's own failure.
std::atomic<const QString*> pendingFatal{nullptr};

// The error log, once open; read by the message handler on whatever thread
// reports the toolkit's own failure. The log is never destroyed.
std::atomic<shell::ErrorLog*> g_log{nullptr};

void WriteStderr(const QString& text) {
  const QByteArray bytes = text.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
  std::fflush(stderr);
}

// The toolkit reports a display or platform plugin it cannot open as a fatal
// message, and would then abort. The message goes to stderr as the toolkit
// writes it; during a normal start it is also the error log's fatal line,
// while a start-up failure is being reported it is that failure's text that
// stderr gets instead of the box. Either way the process ends with status 1.
void OnToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const QString* fatal = pendingFatal.load();
  if (type == QtFatalMsg && !fatal) {
    if (shell::ErrorLog* log = g_log.load()) log->Log(message.toStdString());
  }
  if (previousHandler) previousHandler(type, context, message);
  if (type != QtFatalMsg) return;
  if (fatal) WriteStderr(*fatal);
  shell::EndProcess(1);
}

// Whether the toolkit may find a screen at all. Where the window system is
// reached through the environment and none is named, asking for one would
// only end in the toolkit's fatal message after a page of its own noise.
bool DisplayPlausible() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
         !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
  return true;
#endif
}

QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {256, 128, 64, 48, 32, 16}) {
    icon.addFile(QStringLiteral(":/icons/app-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

QApplication* StartToolkit(int& argc, char** argv) {
  // Never destroyed: upload threads may still be waiting on it when the
  // process ends.
  auto* application = new QApplication(argc, argv);
  // Every word of the window is Spanish; so are Qt's own dialogs and buttons.
  InstallQtSpanish(*application, SpanishTranslationFolders());
  return application;
}

// Ends a start-up that cannot go on: shows `text` in a modal error box,
// starting the toolkit for it when the failure came before the window, and
// ends the process with status 1 once the user has read it. The error-log
// line, when there is a log, is the caller's and comes first.
[[noreturn]] void EndWithBox(int& argc, char** argv, const QString& text) {
  pendingFatal.store(new QString(text));
  if (!QCoreApplication::instance()) {
    if (!DisplayPlausible()) {
      WriteStderr(text);
      shell::EndProcess(1);
    }
    StartToolkit(argc, argv)->setWindowIcon(ApplicationIcon());
  }
  gui::ShowPlainMessage(nullptr, QMessageBox::Critical, QString::fromUtf8(kBoxTitle), text);
  shell::EndProcess(1);
}

// A path as the user finds it in the file explorer: absolute (a relative one
// is below the working folder, where the program then keeps its files) and
// with the system's separators.
QString Shown(const std::string& path) {
  const QString absolute = QDir::current().absoluteFilePath(QString::fromStdString(path));
  return QDir::toNativeSeparators(QDir::cleanPath(absolute));
}

QString Cause(const std::string& error) {
  return QStringLiteral("Causa: ") + QString::fromStdString(error);
}

// The texts of the box that a fatal start-up failure shows: what failed,
// naming the file or folder concerned, the error's own text, and what the
// user can do about it.
QString LogOpenFailureText(const shell::ConfDir& confdir, const std::string& error) {
  return QStringLiteral(
             "No se pudo abrir el registro de errores:\n%1\n\n%2\n\n"
             "El programa guarda su configuración y su registro de errores en la carpeta\n%3\n"
             "Compruebe que esa carpeta exista, que no sea un archivo y que usted pueda "
             "escribir en ella; luego vuelva a abrir el programa.")
      .arg(Shown(confdir.Log()), Cause(error), Shown(confdir.CONFDIR));
}

QString SettingsLoadFailureText(const std::string& settingsPath, const std::string& error,
                                int badLine) {
  const QString head = QStringLiteral("No se pudo leer el archivo de configuración:\n%1\n\n")
                           .arg(Shown(settingsPath));
  if (badLine > 0) {
    return head + QStringLiteral(
                      "La línea %1 no tiene la forma clave=valor (una línea vacía tampoco "
                      "se admite).\n%2\n\n"
                      "Corrija o quite esa línea, o borre el archivo (el programa no guarda "
                      "en él nada propio), y vuelva a abrir el programa.")
                      .arg(badLine)
                      .arg(Cause(error));
  }
  return head + Cause(error) +
         QStringLiteral(
             "\n\nCompruebe que sea un archivo que usted pueda leer, o bórrelo (el programa no "
             "guarda en él nada propio), y vuelva a abrir el programa.");
}

QString WindowFailureText(const shell::ConfDir& confdir, const std::string& error) {
  return QStringLiteral(
             "No se pudo abrir la ventana del programa.\n\n%1\n\n"
             "Vuelva a instalar el programa. Si el problema continúa, envíe a soporte el "
             "registro de errores:\n%2")
      .arg(Cause(error), Shown(confdir.Log()));
}

QString SettingsSaveFailureText(const std::string& settingsPath, const std::string& error) {
  const QString file = settingsPath.empty()
                           ? QStringLiteral(
                                 "settings.ini (no se encontró la carpeta de datos de "
                                 "aplicación de su usuario)")
                           : Shown(settingsPath);
  return QStringLiteral(
             "No se pudo guardar el archivo de configuración al cerrar el programa:\n%1\n\n%2\n\n"
             "Compruebe que el disco no esté lleno y que usted pueda escribir en esa carpeta. "
             "Las facturas ya subidas no se ven afectadas.")
      .arg(file, Cause(error));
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
  // From the start: a box for a failure before the window starts the toolkit
  // too, and its failure to find a screen must not abort.
  previousHandler = qInstallMessageHandler(OnToolkitMessage);

  // 1. Application identity; it names the configuration folder.
  QCoreApplication::setOrganizationName(QString::fromUtf8(shell::kOrganization));
  QCoreApplication::setApplicationName(QString::fromUtf8(shell::kProduct));
  // Lets a Wayland desktop match the window to its installed desktop file and icon.
  QGuiApplication::setDesktopFileName(QString::fromUtf8(config::kAppId));

  // 2-3. Settings store and CONFDIR, the folder of its file.
  const shell::ConfDir confdir = shell::ConfDirFor(shell::kOrganization, shell::kProduct);
  // Without an application-data folder the store has no file: nothing is
  // loaded and saving fails.
  const std::string settingsPath = confdir.Settings();

  // 4. The API client, with the service's address.
  const std::string override = platform::EnvironmentValue(kServerOverride);
  const bool overridden = !override.empty() && api::LeadsToThisMachine(override);
  api::Client client(overridden ? override : config::kDefaultServer);

  // 5-6. Error log, pictures. Without a log the failure's line goes to stderr.
  const Result<shell::ErrorLog*> opened = shell::OpenErrorLog(confdir);
  if (opened.err) {
    std::fputs(shell::LogOpenFailureLine(opened.err).c_str(), stderr);
    EndWithBox(argc, argv, LogOpenFailureText(confdir, opened.err.Text()));
  }
  shell::ErrorLog& log = *opened.value;
  g_log.store(&log);
  if (!override.empty() && !overridden) {
    log.Log(std::string(kServerOverride) + " ignored: \"" + override +
            "\" is not an address of this machine");
  }
  shell::initresources(confdir);

  // 7-8. Settings.
  shell::Settings settings;
  int badLine = 0;
  if (Error err = settings.Load(settingsPath, &badLine)) {
    log.Log(err.Text());
    EndWithBox(argc, argv, SettingsLoadFailureText(settingsPath, err.Text(), badLine));
  }

  // 9. The window.
  QApplication* application = StartToolkit(argc, argv);
  // Decoding the six icon sizes takes a good share of the time before the
  // window shows; the window system takes the icon just as well a moment later.
  QTimer::singleShot(0, application,
                     [application] { application->setWindowIcon(ApplicationIcon()); });
  if (Error err = gui::RunMainWindow(confdir, log, client, &settings)) {
    log.Log(err.Text());
    EndWithBox(argc, argv, WindowFailureText(confdir, err.Text()));
  }

  // 10. Save the settings.
  if (Error err = settings.Save(settingsPath)) {
    log.Log(err.Text());
    EndWithBox(argc, argv, SettingsSaveFailureText(settingsPath, err.Text()));
  }

  // 11. A scan or an upload still going ends with the process: skip static
  // destructors, which would race those threads.
  shell::EndProcess(0);
}

}  // namespace novu::app
