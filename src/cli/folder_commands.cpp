// dorvel-cli scan DIR / inspect FILE...: one compact JSON object per line.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/json_lines.h"
#include "engine/row.h"
#include "engine/scan.h"
#include "files/identify.h"

namespace novu::cli {

int RunScan(const std::vector<std::string>& args) {
  if (args.size() != 1) return UsageError("scan recibe una sola carpeta");
  // Rows in the order the file table shows them. The error goes to stderr,
  // not to an error log: this command opens none.
  const Result<engine::FileList> scan = engine::ScanCommand(nullptr).Run(args[0], {});
  JsonLines out;
  json line;
  for (const engine::FileDataPtr& row : scan.value) {
    line["path"] = row->Path;
    line["size"] = row->Size;
    out.Write(line);
  }
  const bool written = out.Flush();
  if (scan.err) std::fprintf(stderr, "%s\n", scan.err.Text().c_str());
  if (!written && !out.ReaderGone()) return out.OutputError(1);
  return scan.err ? 1 : 0;
}

int RunInspect(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError("inspect recibe uno o más archivos");
  JsonLines out;
  bool allIdentified = true;
  for (const std::string& path : args) {
    const files::IdentifiedFile identified = files::Identify(path, {});
    const Error& err = identified.err;
    const files::File& file = identified.file;
    if (err) allIdentified = false;

    json line;
    line["path"] = path;
    line["name"] = file.Name;
    line["pdf"] = file.Pdf.has_value();
    line["version"] = file.Version;
    line["emisor"] = file.Emisor;
    line["receptor"] = file.Receptor;
    line["uuid"] = file.UUID;
    line["error"] = err ? json(err.Text()) : json(nullptr);
    out.Write(line);
  }
  if (!out.Flush() && !out.ReaderGone()) return out.OutputError(1);
  return allIdentified ? 0 : 1;
}

}  // namespace novu::cli
