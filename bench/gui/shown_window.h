#pragma once
// The main window as the window benchmarks use it: its configuration folder
// and error log in `confdir`, its service at `server`, shown on screen.

#include <QString>
#include <QTest>

#include <memory>
#include <string>

#include "gui/mainwindow.h"
#include "shell/errorlog.h"

struct ShownWindow {
  explicit ShownWindow(const QString& confdir, const std::string& server = {})
      : log(std::make_unique<novu::shell::ErrorLog>((confdir + "/error.log").toStdString())),
        client(std::make_unique<novu::api::Client>(server)) {
    novu::gui::WindowSetup setup;
    setup.confdir = {(confdir + "/").toStdString()};
    setup.log = log.get();
    setup.client = client.get();
    window = std::make_unique<novu::gui::MainWindow>(std::move(setup));
    window->show();
    shown = QTest::qWaitForWindowExposed(window.get());
  }

  std::unique_ptr<novu::shell::ErrorLog> log;
  std::unique_ptr<novu::api::Client> client;
  std::unique_ptr<novu::gui::MainWindow> window;
  bool shown = false;
};
