#pragma once
// What the support library needs from the operating system; the POSIX and
// the Windows half each give all of it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace novu::testing {

// `path` as the stand-in service reads it. On Windows the tests run under
// Wine and the service is a Linux program, which knows nothing of drives.
std::string ServicePath(const std::string& path);

// Removes `path` and everything below it, ignoring what cannot be removed.
void RemoveTree(const std::string& path);

// Sets a variable of this process's environment, the one libraries read with
// getenv; `UnsetEnv` removes it.
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

// Blocking TCP sockets on 127.0.0.1, as the raw server needs them. A socket
// is a descriptor on POSIX and a SOCKET on Windows; kNoSocket is neither.
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// A listening socket on a free port of 127.0.0.1, which goes into `port`.
Socket ListenLoopback(int& port);
Socket AcceptConnection(Socket listener);
Socket ConnectLoopback(int port);
// Bytes read (0 when the peer has closed, negative on failure).
long ReceiveSome(Socket s, char* buffer, std::size_t size);
// Bytes written (negative on failure); a peer that has gone raises no signal.
long SendSome(Socket s, const char* data, std::size_t size);
// Ends both directions, which wakes a thread blocked reading `s`.
void ShutdownSocket(Socket s);
void CloseSocket(Socket s);

}  // namespace novu::testing
