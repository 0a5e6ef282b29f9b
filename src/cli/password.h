#pragma once

#include <string>

namespace novu::cli {

// The password given as the first line of piped standard input, `line`
// being that line without its line feed: a carriage return before the line
// feed is not part of it, and neither is the UTF-8 byte-order mark that
// Notepad writes at the start of a file it saves.
std::string PasswordFromLine(std::string line);

}  // namespace novu::cli
