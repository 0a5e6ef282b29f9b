#pragma once
// Runs a program the way a user's shell would: its own standard streams, an
// environment with a few variables changed, and its exit status read back.

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace novu::testing {

struct RunOptions {
  std::string input;  // the whole standard input
  // Variables set for the child on top of the inherited environment; an
  // empty value removes the variable.
  std::vector<std::pair<std::string, std::string>> env;
  // Where standard output goes instead of being collected: a file ("/dev/full"
  // works), or `kPipe` to read it line by line while the program runs, or
  // `kClosedPipe` for a pipe whose reader has gone.
  std::string stdoutFile;
  enum class Out { kCollect, kFile, kPipe, kClosedPipe } out = Out::kCollect;
  // When set, standard error goes to this file instead of being collected.
  std::string stderrFile;
  std::string workDir;
};

struct RunResult {
  bool started = false;
  int status = -1;  // the exit status; -1 when the program did not end by exiting
  std::string out, err;
};

class Process {
 public:
  Process(const std::string& program, const std::vector<std::string>& args,
          RunOptions options = {});
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Kills the program if it still runs.
  ~Process();

  bool Started() const;
  // The system's id of the process, for tests of signals.
  long Id() const;
  // The next line of standard output (without its line feed) with `Out::kPipe`;
  // empty at the end.
  std::string ReadLine();
  // Asks the program to end (SIGTERM; on Windows it is terminated) and waits.
  RunResult Stop();
  // Waits for the program to end.
  RunResult Wait();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

inline RunResult Run(const std::string& program, const std::vector<std::string>& args,
                     RunOptions options = {}) {
  return Process(program, args, std::move(options)).Wait();
}

}  // namespace novu::testing
