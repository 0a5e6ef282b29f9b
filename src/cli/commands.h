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

// The whole program: the command named by the first argument, run on the
// rest. Returns the exit status.
int Main(int argc, char** argv);

}  // namespace novu::cli
