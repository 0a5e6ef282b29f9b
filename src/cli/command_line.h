#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"

namespace CLI {
class App;
}

namespace novu::cli {

// One command's options, read by CLI11 the way dorvel-cli has always read
// them: `--name value` and `--name=value` alike, each occurrence taken in the
// order given (so a repeated option's last value stands), a value taken
// whatever it looks like, `--` ending the options. What is wrong comes back
// in the command's own words, never in CLI11's: the first fault in argument
// order, as a user reading the line from the left meets it.
class CommandOptions {
 public:
  // The text for an argument that no option or folder took; `afterMark` when
  // it came after `--`.
  using StrayText = std::function<std::string(const std::string& arg, bool afterMark)>;
  // Takes one occurrence's value; an error stops the reading with its text.
  using Take = std::function<Error(const std::string& value)>;

  explicit CommandOptions(StrayText stray);
  ~CommandOptions();
  CommandOptions(const CommandOptions&) = delete;
  CommandOptions& operator=(const CommandOptions&) = delete;

  // `--name VALUE`; `name` with its dashes.
  void Value(const std::string& name, Take take);
  // `--name` alone: `--name=anything` is an option of no such name.
  void Flag(const std::string& name, bool& set);
  // The one argument that is no option: before `--` it may not begin with a
  // dash (that would be an unknown option), after it anything goes.
  void Folder(std::string& into, bool& given);

  // Reads `args` (the arguments after the command's name).
  Error Read(const std::vector<std::string>& args);

 private:
  Error FirstStray() const;
  void StopOnStray() const;
  const std::string& Taken(std::size_t back) const;
  bool AfterMark() const;

  std::unique_ptr<CLI::App> app_;
  StrayText stray_;
  std::vector<std::string> valueNames_;
  bool folder_ = false;
  // The arguments being read, and what of them CLI11 has not yet taken (in
  // reverse order, as it consumes them from the back).
  std::vector<std::string> given_;
  std::vector<std::string> untaken_;
};

}  // namespace novu::cli
