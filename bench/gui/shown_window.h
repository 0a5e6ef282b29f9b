#pragma once
// The main window as the window benchmarks use it: its configuration folder
// and error log in `confdir`, shown on screen.

#include <QString>
#include <QTest>

#include <memory>

#include "gui/mainwindow.h"
#include "shell/errorlog.h"

struct ShownWindow {
  explicit ShownWindow(const QString& confdir)
      : log(std::make_unique<novu::shell::ErrorLog>((confdir + "/error.log").toStdString())) {
    novu::gui::WindowSetup setup;
    setup.confdir = {(confdir + "/").toStdString()};
    setup.log = log.get();
    window = std::make_unique<novu::gui::MainWindow>(std::move(setup));
    window->show();
    shown = QTest::qWaitForWindowExposed(window.get());
  }

  std::unique_ptr<novu::shell::ErrorLog> log;
  std::unique_ptr<novu::gui::MainWindow> window;
  bool shown = false;
};
