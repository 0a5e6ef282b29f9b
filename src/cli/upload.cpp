// PLACEHOLDER: replaced by the subsystem that owns this command.
#include "cli/commands.h"
namespace novu::cli {
int RunUpload(const std::vector<std::string>&) { return UsageError("not built yet"); }
}
