#pragma once
// Helpers the Windows halves share; not for use above the platform layer.
// Text is UTF-8 inside the program and UTF-16 at every call into the system:
// only the wide (W) functions are used, never the ANSI code page, so a folder
// such as "Facturación 2019" works whatever the user's code page is.

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

#include <windows.h>

#include <string>
#include <string_view>

#include "common/error.h"

namespace novu::platform {

std::wstring Widen(std::string_view s);
std::string Narrow(std::wstring_view w);

// "<op> <path>: <system text>", coded as not found or as unreadable.
Error OpError(std::string_view op, const std::string& path, DWORD err);

bool IsSeparator(wchar_t c);

// Whether `w` (a system path) is itself a link: a name-surrogate reparse
// point, looked at without following it. False when it cannot be looked at;
// the caller's own call then reports why.
bool IsLink(const std::wstring& w);

// The system's full form of `w` (GetFullPathNameW); empty when it has none.
std::wstring FullPathOf(const std::wstring& w);

}  // namespace novu::platform

#endif  // _WIN32
