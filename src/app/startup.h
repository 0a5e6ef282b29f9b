#pragma once

#include <QStringList>

class QCoreApplication;

namespace novu::app {

// Where Qt's own Spanish texts (standard dialogs and buttons) are looked for,
// in order: a "translations" folder beside the program, as a deployed build
// ships it, then the Qt installation's translations folder.
QStringList SpanishTranslationFolders();

// Installs Qt's Spanish translation from the first of `folders` that holds
// it. False when none does: the dialogs then keep Qt's English.
bool InstallQtSpanish(QCoreApplication& app, const QStringList& folders);

// The process from its first step to its end: application identity,
// configuration folder, service address, error log, pictures, settings, the
// main window, saving the settings. Ends the process with status 0, or 1 on
// a fatal failure: after its error-log line (when the log is open), a modal
// error box states the cause; without any display the text goes to stderr
// instead. Never returns.
[[noreturn]] void Run(int& argc, char** argv);

}  // namespace novu::app
