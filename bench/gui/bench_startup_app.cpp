// The application's real start-up, up to its window being shown.
#include "app/startup.h"
#include "startup_probe.h"

int main(int argc, char** argv) {
  qAddPreRoutine(ArmShownProbe);
  novu::app::Run(argc, argv);
}
