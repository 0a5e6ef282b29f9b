#pragma once
// The console the command-line tool writes to and reads the password from.

#include <atomic>
#include <string>

#include "common/error.h"
#include "platform/memory.h"

namespace novu::platform {

// Flushes the C library's standard output; an error when not everything
// written to it so far reached the system. Its text is the system's for why
// (empty when the system gave none); its code ErrorCode::kReaderGone when the
// reading end of a pipe was closed.
Error FlushStandardOutput();

// Makes the standard output and error streams carry UTF-8 bytes unchanged:
// on Windows a console shows them as UTF-8 and no line feed becomes CR LF, so
// output is the same bytes on every system. The console is shared with the
// shell that started the program, so its input and output code pages (and
// the mode EnableTerminalControls changes) are put back when the process
// exits, also when Ctrl+C or Ctrl+Break ends it. A no-op elsewhere.
void UseUtf8Output();

// Terminal handling for the command-line tool.
bool IsTerminal(int fd);  // 0 stdin, 1 stdout, 2 stderr
// Makes the terminal on `fd` act on control sequences such as ESC[K (erase
// to the end of the line): on Windows it turns on the console's
// virtual-terminal processing, which the classic console lacks and shows as
// "<-[K". False when the terminal cannot: the caller then does without them.
bool EnableTerminalControls(int fd);
// Width in columns of the terminal on `fd`; 0 when it is none or unknown.
int TerminalColumns(int fd);

// Prints `prompt` on the terminal and reads one line from it without echo
// into `out`. The line feed is not part of it; "no password given" when the
// input ended before any character. The echo comes back also when Ctrl+C
// (or a signal that ends the program) comes at the prompt.
Error ReadSecretFromTerminal(const std::string& prompt, Secret& out);
// Ctrl+C (and Ctrl+Break on Windows) sets `flag` and nothing else, every time:
// a second one no longer ends the process, which then still writes what it has
// to say. `flag` must outlive the process's use of the handler.
void InstallInterruptFlag(std::atomic<bool>* flag);

// A reader that goes away (`| head`) is then seen as a failed write, which
// the program reports, instead of a signal that kills it part way. A no-op
// where the system has no such signal.
void IgnoreBrokenPipe();

// Appends to `line` what standard input holds up to the next line feed (not
// included) or its end, byte by byte through the C library, so that nothing
// beyond that line is read from it.
void ReadStandardInputLine(std::string& line);

}  // namespace novu::platform
