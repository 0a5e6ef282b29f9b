// The yardstick: a bare Qt main window of the same minimum size.
#include "startup_probe.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ArmShownProbe();
  QMainWindow window;
  window.setMinimumSize(1000, 800);
  window.show();
  return app.exec();
}
