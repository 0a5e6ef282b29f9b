#include "shell/exit.h"

#include <cstdio>

#include "platform/process.h"

namespace novu::shell {

void EndProcess(int status) {
  // The log's writes are unbuffered; only stdio holds anything back.
  std::fflush(nullptr);
  platform::EndProcessNow(status);
}

}  // namespace novu::shell
