#pragma once
// Texts that come from the system or a library, as UTF-8.

#include <string>
#include <string_view>

namespace novu::platform {

// The text of a system error code (errno on POSIX, GetLastError() on
// Windows) in the user's language, UTF-8, without a final period or line feed.
// Every system text the programs show comes from here.
std::string SystemErrorText(int code);

// A library's message text as UTF-8. On Windows libcurl writes its system
// texts in the narrow encoding of the C runtime, which for Spanish texts is
// not UTF-8; valid UTF-8 is returned unchanged, on every system.
std::string LibraryTextToUtf8(std::string_view text);

}  // namespace novu::platform
