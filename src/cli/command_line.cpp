// CLI11 reads the options; what dorvel-cli says about them stays its own.
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>

namespace novu::cli {
namespace {

// Thrown from an option's callback, which CLI11 runs as it reads the
// option, to stop the reading at the first fault.
struct Stop {
  Error err;
};

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// CLI11 reads `--name=` as `--name` still waiting for its value, which it
// then takes from the next argument; dorvel-cli has always read it as an
// empty value. So `--name=` reaches CLI11 as `--name ""`, wherever CLI11
// would read it as an option: before `--` and not as another option's value.
std::vector<std::string> SplitEmptyValues(const std::vector<std::string>& args,
                                          const std::vector<std::string>& valueNames) {
  std::vector<std::string> out;
  out.reserve(args.size() + 1);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    if (Contains(valueNames, a)) {
      out.push_back(a);
      if (i + 1 < args.size()) out.push_back(args[++i]);
    } else if (!a.empty() && a.back() == '=' && Contains(valueNames, a.substr(0, a.size() - 1))) {
      out.push_back(a.substr(0, a.size() - 1));
      out.emplace_back();
    } else {
      out.push_back(a);
    }
  }
  return out;
}

}  // namespace

CommandOptions::CommandOptions(StrayText stray)
    : app_(std::make_unique<CLI::App>()), stray_(std::move(stray)) {
  // No -h/--help: the usage text is dorvel-cli's own, and an option of
  // no such name is a usage error.
  app_->set_help_flag();
  // What nothing took is told in the command's words, in argument order.
  app_->allow_extras();
  // "/x" is a Windows path, never an option.
  app_->allow_windows_style_options(false);
}

CommandOptions::~CommandOptions() = default;

void CommandOptions::Value(const std::string& name, Take take) {
  valueNames_.push_back(name);
  app_->add_option(name,
                   [this, take = std::move(take)](const CLI::results_t& values) {
                     StopOnStray();
                     if (Error err = take(values.front())) throw Stop{std::move(err)};
                     return true;
                   })
      ->expected(1)
      ->trigger_on_parse();
}

void CommandOptions::Flag(const std::string& name, bool& set) {
  // CLI11 takes `--name=true` (and `--name=`) for the flag itself; the
  // argument it came from tells them apart.
  app_->add_flag(name)->trigger_on_parse()->each([this, name, &set](const std::string&) {
    StopOnStray();
    if (Taken(1) != name) throw Stop{Error::Of(stray_(Taken(1), false))};
    set = true;
  });
}

void CommandOptions::Folder(std::string& into, bool& given) {
  folder_ = true;
  app_->add_option("folder",
                   [&into, &given](const CLI::results_t& values) {
                     into = values.front();
                     given = true;
                     return true;
                   })
      ->expected(1)
      ->check(CLI::Validator(
          [this](const std::string& arg) {
            return arg.size() > 1 && arg[0] == '-' && !AfterMark() ? std::string("option")
                                                                   : std::string();
          },
          ""));
  // A folder refused above is left over, and told as an unknown option.
  app_->validate_positionals();
}

Error CommandOptions::Read(const std::vector<std::string>& args) {
  given_ = SplitEmptyValues(args, valueNames_);
  untaken_.assign(given_.rbegin(), given_.rend());
  try {
    app_->parse(untaken_);
  } catch (const Stop& stop) {
    return stop.err;
  } catch (const CLI::ArgumentMismatch&) {
    // An option without its value: CLI11 takes the next argument, whatever
    // it looks like, so only the last one can lack it.
    if (Error stray = FirstStray()) return stray;
    return Error::Of(Taken(1) + " necesita un valor");
  }
  return FirstStray();
}

// The first argument nothing took; the `--` that ends the options is
// taken, where a folder may follow it.
Error CommandOptions::FirstStray() const {
  bool afterMark = false;
  for (const std::string& arg : app_->remaining()) {
    if (folder_ && !afterMark && arg == "--") {
      afterMark = true;
      continue;
    }
    return Error::Of(stray_(arg, afterMark));
  }
  return {};
}

// Called as each option is read: a stray before it is the first fault.
void CommandOptions::StopOnStray() const {
  if (Error stray = FirstStray()) throw Stop{std::move(stray)};
}

// The argument `back` places behind the next one CLI11 will read.
const std::string& CommandOptions::Taken(std::size_t back) const {
  return given_[given_.size() - untaken_.size() - back];
}

// CLI11 keeps the `--` it met among the arguments it left over, and only an
// argument after it can be a "--" of its own.
bool CommandOptions::AfterMark() const {
  const std::vector<std::string> left = app_->remaining();
  return std::find(left.begin(), left.end(), "--") != left.end();
}

}  // namespace novu::cli
