// The start of a local day, the same on both systems: the C library's
// mktime knows the computer's time zone on each.
#include <chrono>
#include <ctime>
#include <optional>

#include "platform/local_time.h"

namespace novu::platform {

std::optional<std::time_t> LocalDayStart(std::chrono::year_month_day day) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(day.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(day.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(day.day()));
  tm.tm_isdst = -1;  // whatever the time zone had on that day
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return t;
}

}  // namespace novu::platform
