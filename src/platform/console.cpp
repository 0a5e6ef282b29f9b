// The console, where the C library does the same on every system.
#include "platform/console.h"

#include <csignal>
#include <cstdio>
#include <string>

namespace novu::platform {

void IgnoreBrokenPipe() {
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

void ReadStandardInputLine(std::string& line) {
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') line += static_cast<char>(c);
}

}  // namespace novu::platform
