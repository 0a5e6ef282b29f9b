#pragma once

#include "engine/upload_run.h"

namespace novu::engine {

// One row's handling from start to end: the worker's whole life. Records the
// outcome in the row and the run's totals, and tells the display.
void FileWorker(Run& run, int x);

}  // namespace novu::engine
