#pragma once

#include <string>
#include <vector>

namespace novu::cli {

// Each command takes the arguments after its name and returns the exit status.
int RunScan(const std::vector<std::string>& args);
int RunInspect(const std::vector<std::string>& args);
int RunUpload(const std::vector<std::string>& args);
int RunHistory(const std::vector<std::string>& args);

// Exit status for usage errors; prints the usage text to stderr.
int UsageError(const std::string& message);

// Flushes standard output and tells whether everything written to it so far
// reached it (a full disk, a closed pipe). False: the caller reports it with
// OutputError and exits non-zero, whatever else went right.
bool OutputWritten();
// Writes why the output failed to stderr and returns `status`.
int OutputError(int status);

}  // namespace novu::cli
