// Local time, the Windows half.
#include "platform/local_time.h"

#ifdef _WIN32

#include "platform/win_util.h"

#include <ctime>

namespace novu::platform {

std::tm LocalTime(std::time_t t) {
  std::tm out{};
  localtime_s(&out, &t);
  return out;
}

}  // namespace novu::platform

#endif  // _WIN32
