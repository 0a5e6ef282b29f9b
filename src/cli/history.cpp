// dorvel-cli history: the upload journal's entries, newest first.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/json_lines.h"
#include "journal/journal.h"
#include "platform/local_time.h"
#include "shell/confdir.h"

namespace novu::cli {
namespace {

// Exit status when the entries could not be written out.
constexpr int kOutputFailed = 4;

// --since: a day of the computer's calendar, "YYYY-MM-DD", from its first
// second; or an instant as the history prints it, "YYYY-MM-DDTHH:MM:SSZ".
bool ParseSince(const std::string& text, std::int64_t& since) {
  // The instant form is tried first. `since` is written only on success, so a refused text leaves
  // the caller's value as it was.
  if (const auto utc = journal::ParseUtcText(text)) {
    since = *utc;
    return true;
  }
  int y, m, d;
  char end;
  // Exactly three conversions means nothing followed the day, since a fourth would be the trailing
  // character: "2024-5-17x" is ten long but gives 4. "2024--5-17" gives 3 with a month of -5,
  // which the sign test refuses before the casts to unsigned below.
  if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &end) != 3 ||
      m < 1 || d < 1)  // a sign the scan let through
    return false;
  const std::chrono::year_month_day day{std::chrono::year{y},
                                        std::chrono::month{static_cast<unsigned>(m)},
                                        std::chrono::day{static_cast<unsigned>(d)}};
  // The scan checks only the shape; this refuses days the calendar lacks, such as 2023-02-29 or
  // month 13.
  if (!day.ok()) return false;
  const auto t = platform::LocalDayStart(day);
  if (!t) return false;
  since = static_cast<std::int64_t>(*t);
  return true;
}

// The callbacks write straight into `filter` while Read runs, so a usage error can leave it partly
// filled; fields whose option is absent keep their defaults.
Error ParseOptions(const std::vector<std::string>& args, journal::Filter& filter) {
  // No Folder is declared here, so every argument that is neither an option nor its value ends up
  // in this callback.
  CommandOptions options([](const std::string& arg, bool) {
    if (arg.rfind("-", 0) == 0) return "opción desconocida: '" + arg + "'";
    return std::string("history no recibe carpetas ni archivos");
  });
  options.Value("--since", [&](const std::string& value) {
    if (!ParseSince(value, filter.since))
      return Error::Of("--since necesita una fecha AAAA-MM-DD o una hora AAAA-MM-DDTHH:MM:SSZ");
    return Error{};
  });
  options.Value("--rfc", [&](const std::string& value) {
    filter.rfc = value;
    return Error{};
  });
  options.Value("--path", [&](const std::string& value) {
    filter.pathPart = value;
    return Error{};
  });
  options.Value("--uuid", [&](const std::string& value) {
    filter.uuid = value;
    return Error{};
  });
  return options.Read(args);
}

}  // namespace

int RunHistory(const std::vector<std::string>& args) {
  journal::Filter filter;
  if (Error usage = ParseOptions(args, filter)) return UsageError(usage.Text());

  const shell::ConfDir confdir = shell::ConfDirFor(shell::kOrganization, shell::kProduct);
  if (confdir.CONFDIR.empty()) {
    std::fputs("dorvel-cli: no hay carpeta de configuración, así que no hay registro de subidas\n",
               stderr);
    return 1;
  }
  auto opened = journal::Journal::OpenToRead(confdir.Journal());
  JsonLines out;
  // Tested before the general error below, because a journal that does not exist is an empty
  // history with status 0, not a failure.
  if (opened.err.Code() == ErrorCode::kNotFound)  // nothing recorded yet
    return out.Flush() ? 0 : out.OutputError(kOutputFailed);
  if (opened.err) {
    std::fprintf(stderr, "dorvel-cli: no se pudo leer el registro de subidas: %s\n",
                 opened.err.Text().c_str());
    return 1;
  }
  // The entries are all read before the first line is written, so a failed read prints no partial
  // list.
  const auto entries = opened.value->History(filter);
  if (entries.err) {
    std::fprintf(stderr, "dorvel-cli: no se pudo leer el registro de subidas: %s\n",
                 entries.err.Text().c_str());
    return 1;
  }
  for (const journal::Entry& e : entries.value) {
    json line;
    line["time"] = journal::UtcText(e.time);
    line["rfc"] = e.rfc;
    line["name"] = e.name;
    line["path"] = e.path;
    line["size"] = e.size;
    line["xml_sha256"] = e.xmlSha256;
    // An entry without a PDF hash prints null, not an empty string.
    line["pdf_sha256"] = e.pdfSha256.empty() ? json(nullptr) : json(e.pdfSha256);
    line["email"] = e.email;
    line["uuid"] = e.uuid;
    out.Write(line);
  }
  // Write may already have flushed part of the output; a failure there is remembered, so this last
  // Flush still reports it. Status 4 keeps it apart from 1 for an unreadable journal and 2 for
  // usage.
  return out.Flush() ? 0 : out.OutputError(kOutputFailed);
}

}  // namespace novu::cli
