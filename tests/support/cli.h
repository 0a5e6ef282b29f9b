#pragma once
// dorvel-cli as its tests run it: the program the build made (DORVEL_CLI),
// in a home of the test's own, with its exit status and what it printed.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/folders.h"
#include "support/environment.h"
#include "support/process.h"
#include "support/temp_folder.h"

#ifndef DORVEL_CLI
#error "the CLI harness runs the dorvel-cli named by DORVEL_CLI"
#endif

namespace novu::testing {

// One ended run: its standard output also line by line, as text.
struct CliResult {
  int status = -1;  // -1 when the program did not end by exiting (a signal)
  std::string out, err;
  std::vector<std::string> lines;
};

// The same with each line of standard output read as one JSON value (a line
// that is none is a discarded value, which no expectation matches).
struct CliJsonResult {
  int status = -1;
  std::string out, err;
  std::vector<nlohmann::json> lines;
  // The last line: an upload's summary.
  nlohmann::json Summary() const { return lines.empty() ? nlohmann::json() : lines.back(); }
};

inline CliResult TextResult(const RunResult& run) {
  CliResult r{run.status, run.out, run.err, {}};
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) r.lines.push_back(line);
  return r;
}

inline CliJsonResult JsonResult(const RunResult& run) {
  CliJsonResult r{run.status, run.out, run.err, {}};
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);)
    r.lines.push_back(nlohmann::json::parse(line, nullptr, false));
  return r;
}

// Runs dorvel-cli in this process's environment.
inline CliResult RunCli(const std::vector<std::string>& args, RunOptions options = {}) {
  return TextResult(Run(DORVEL_CLI, args, std::move(options)));
}

// dorvel-cli's surroundings for one test, below `dir`: its configuration
// folder, the environment that puts it there, and its error log.
class CliHome {
 public:
  explicit CliHome(std::filesystem::path dir)
      : dir_(std::move(dir)), logStart_(ReadAll(Utf8Of(ConfigDir() / "error.log")).size()) {}

  // Where dorvel-cli keeps error.log and uploads.db. Windows gives every run
  // the user's one roaming folder, whatever the environment says: the tests
  // that run dorvel-cli there share it, one at a time (ctest's lock).
  std::filesystem::path ConfigDir() const {
#ifdef _WIN32
    return U8Path(platform::AppDataDir()) / "Talvenorex" / "NOVU Dorvel Uploader";
#else
    return dir_ / "cfg" / "Talvenorex" / "NOVU Dorvel Uploader";
#endif
  }

  // What the runs since this home was made added to the error log.
  std::string LogText() const {
    return ReadAll(Utf8Of(ConfigDir() / "error.log")).substr(logStart_);
  }

  // `stdinText` as the whole standard input, the configuration below the
  // test's folder, no service address from the environment, and no proxy of
  // the machine's between dorvel-cli and a service on loopback.
  RunOptions Options(const std::string& stdinText) const {
    RunOptions options;
    options.input = stdinText;
    options.env = {
        {"XDG_CONFIG_HOME", Utf8Of(dir_ / "cfg")}, {"HOME", Utf8Of(dir_)}, {"NOVU_SERVER", ""}};
    for (const char* proxy : kProxyVariables) options.env.emplace_back(proxy, "");
    return options;
  }

  std::unique_ptr<Process> Start(const std::vector<std::string>& args, RunOptions options) const {
    return std::make_unique<Process>(DORVEL_CLI, args, std::move(options));
  }

  CliJsonResult Run(const std::vector<std::string>& args, const std::string& stdinText) const {
    return JsonResult(Start(args, Options(stdinText))->Wait());
  }

 private:
  std::filesystem::path dir_;
  std::size_t logStart_;
};

}  // namespace novu::testing
