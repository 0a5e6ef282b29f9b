// System texts, the Windows half.
#include "platform/system_text.h"

#ifdef _WIN32

#include "platform/win_util.h"

#include <string>

#include "common/text.h"

namespace novu::platform {

std::string SystemErrorText(int code) {
  wchar_t* buf = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the call store the address of its own buffer in buf,
  // hence the cast; LocalFree must release it. No arguments are passed, so inserts such as %1 stay
  // as text.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  // Why in server_certificate_win.cpp recognises a missing message by this "error " prefix, so the
  // two must change together.
  std::wstring text =
      n ? std::wstring(buf, n) : L"error " + std::to_wstring(static_cast<DWORD>(code));
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.' ||
                           text.back() == L' '))
    text.pop_back();
  return Narrow(text);
}

std::string LibraryTextToUtf8(std::string_view text) {
  bool valid = true;
  // A length of 0 marks an invalid sequence and ends the loop, which would otherwise stay at the
  // same i.
  for (std::size_t i = 0; i < text.size() && valid;) {
    const std::size_t n = text::Utf8SequenceLength(text, i);
    valid = n > 0;
    i += n;
  }
  if (valid) return std::string(text);
  const int n =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
  return Narrow(w);
}

}  // namespace novu::platform

#endif  // _WIN32
