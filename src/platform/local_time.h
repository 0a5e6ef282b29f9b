#pragma once
// The computer's local time and time zone.

#include <chrono>
#include <ctime>
#include <optional>

namespace novu::platform {

// Broken-down local time of `t`.
std::tm LocalTime(std::time_t t);

// The first second of `day` in the computer's time zone, with whatever
// daylight saving time it had on that day; nullopt when the system cannot
// place it.
std::optional<std::time_t> LocalDayStart(std::chrono::year_month_day day);

}  // namespace novu::platform
