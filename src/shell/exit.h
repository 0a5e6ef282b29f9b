#pragma once

namespace novu::shell {

// Ends the process with `status` once standard output and error are flushed,
// without unwinding: scan and upload threads may still be running, and static
// destructors must not run under them. Every way the programs end on their
// own, a fatal failure or the window's normal close, goes through here.
[[noreturn]] void EndProcess(int status);

}  // namespace novu::shell
