/*
 * Restricts the library search before handing the arguments to the command line.
 */
#include "cli/commands.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  novu::platform::RestrictLibrarySearch();
  return novu::cli::Main(argc, argv);
}
