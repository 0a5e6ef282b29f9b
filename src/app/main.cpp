#include "app/startup.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  novu::platform::RestrictLibrarySearch();
  novu::app::Run(argc, argv);
}
