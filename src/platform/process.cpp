// The process, where the C library does the same on every system.
#include "platform/process.h"

#include <cstdlib>
#include <string>

namespace novu::platform {

std::string EnvironmentValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

void EndProcessNow(int status) { std::_Exit(status); }

}  // namespace novu::platform
