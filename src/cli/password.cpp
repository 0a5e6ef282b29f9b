/*
 * Removes at most one byte-order mark and one carriage return, keeping blanks.
 */
#include "cli/password.h"

namespace novu::cli {

std::string PasswordFromLine(std::string line) {
  if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace novu::cli
