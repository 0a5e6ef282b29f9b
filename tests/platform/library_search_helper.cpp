// Loads novu_planted.dll by its name alone, as a program loads a library it
// does not ship, after RestrictLibrarySearch when the first argument is
// "restricted". Exit status 0 when it was found, 1 when not.
#include <windows.h>

#include <cstring>

#include "platform/process.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "restricted") == 0) novu::platform::RestrictLibrarySearch();
  return LoadLibraryW(L"novu_planted.dll") ? 0 : 1;
}
