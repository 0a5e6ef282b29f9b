#include "shell/exit.h"

#include <cstdio>
#include <cstdlib>

namespace novu::shell {

void EndProcess(int status) {
  // The log's writes are unbuffered; only stdio holds anything back.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace novu::shell
