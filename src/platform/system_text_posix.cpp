// System texts, the POSIX half.
#include "platform/system_text.h"

#ifndef _WIN32

#include <cstring>
#include <string>

namespace novu::platform {

std::string SystemErrorText(int code) {
  char buf[256];
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  // GNU strerror_r: returns the message, possibly not in buf.
  return ::strerror_r(code, buf, sizeof buf);
#else
  if (::strerror_r(code, buf, sizeof buf) != 0) return "error " + std::to_string(code);
  return buf;
#endif
}

std::string LibraryTextToUtf8(std::string_view text) { return std::string(text); }

}  // namespace novu::platform

#endif  // !_WIN32
