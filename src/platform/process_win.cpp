// The process, the Windows half.
#include "platform/process.h"

#ifdef _WIN32

#include "platform/win_util.h"

#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "platform/system_text.h"

namespace novu::platform {

Error OpenWithAssociatedProgram(const std::string& path) {
  // The shell takes the path as the user knows it: its own functions do not
  // read the extended-length form.
  const std::wstring file = Widen(path);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOASYNC: the call may come from a thread that ends, or has no message
  // loop, before the shell has finished with it. NO_UI: a failure is
  // reported by the caller (to the error log), never by a dialog of the
  // shell's own.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  // The shell may hand the file to a program through COM, which needs the
  // calling thread to be initialized for it; a thread that already is keeps
  // its own apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const bool opened = ShellExecuteExW(&info) != FALSE;
  const DWORD err = GetLastError();
  if (SUCCEEDED(com)) CoUninitialize();
  if (!opened) return Error::Of(SystemErrorText(static_cast<int>(err)));
  return {};
}

void RestrictLibrarySearch() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
}

std::vector<std::string> Arguments(int, char**) {
  std::vector<std::string> out;
  int n = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!argv) return out;
  for (int i = 1; i < n; ++i) out.push_back(Narrow(argv[i]));
  LocalFree(argv);
  return out;
}

}  // namespace novu::platform

#endif  // _WIN32
