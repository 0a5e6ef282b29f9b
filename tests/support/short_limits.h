#pragma once

// Bounds of the exchanges with the service that a fault server meets in a
// moment, for the tests of the transport, the engine and their faults; a
// test lowers further the one it is about.

#include <chrono>

#include "api/http.h"

namespace novu::testing {

inline api::Limits ShortLimits() {
  using namespace std::chrono_literals;
  api::Limits l;
  l.stall = 5s;
  l.connect = 5s;
  l.slowWindow = 5s;
  l.login = 10s;
  l.firstRetryWait = 1ms;
  l.secondRetryWait = 1ms;
  l.maxRetryAfter = 1ms;
  return l;
}

}  // namespace novu::testing
