// Local time, the POSIX half.
#include "platform/local_time.h"

#ifndef _WIN32

#include <ctime>

namespace novu::platform {

std::tm LocalTime(std::time_t t) {
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

}  // namespace novu::platform

#endif  // !_WIN32
