/*
 * Calls RestrictLibrarySearch first, then hands the process to Run, which never returns.
 */
#include "app/startup.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  novu::platform::RestrictLibrarySearch();
  novu::app::Run(argc, argv);
}
