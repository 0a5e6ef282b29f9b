// Files, the Windows half.
#include "platform/files.h"

#ifdef _WIN32

#include "platform/win_util.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/win_paths.h"

namespace novu::platform {

// Works on Win32 handles, carried through the shared interface as integers, and hands paths to the
// system in the form SystemPath gives. The functions that write content share WriteAll; the atomic
// replacement flushes a temporary file and moves it over the target. Reading opens the entry
// twice, first to look at it and then to read it, and compares the two identities. GetLastError is
// copied before cleanup calls that could replace its value.
std::string AbsolutePath(const std::string& path) {
  const std::wstring w = Widen(path);
  if (w.empty()) return path;
  const std::wstring full = FullPathOf(w);
  // An empty result means the system could not resolve the path, and the caller then gets its own
  // text back.
  return full.empty() ? path : Narrow(full);
}

Result<FileHandle> OpenForAppend(const std::string& path) {
  Result<FileHandle> r{kNoFile, {}};
  const std::wstring w = SystemPath(path);
  // Checked before the open, since CreateFileW without FILE_FLAG_OPEN_REPARSE_POINT would go
  // through to what the link names.
  if (IsLink(w)) {
    r.err = OpError("open", path, ERROR_CANT_ACCESS_FILE);
    return r;
  }
  // FILE_APPEND_DATA without FILE_WRITE_DATA: the system puts every write at
  // the end of the file, atomically.
  HANDLE h = CreateFileW(w.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    r.err = OpError("open", path, GetLastError());
  } else {
    r.value = reinterpret_cast<FileHandle>(h);
  }
  return r;
}

bool WriteAll(FileHandle file, std::string_view data) {
  HANDLE h = reinterpret_cast<HANDLE>(file);
  while (!data.empty()) {
    // WriteFile takes a 32-bit length, so data goes in pieces of at most 1 GiB: 2.5 GiB takes
    // writes of 1, 1 and 0.5.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    // A success that wrote nothing counts as failure; otherwise the loop would repeat without
    // progress.
    if (!WriteFile(h, data.data(), chunk, &written, nullptr) || written == 0) return false;
    data.remove_prefix(written);
  }
  return true;
}

void CloseFile(FileHandle file) { CloseHandle(reinterpret_cast<HANDLE>(file)); }

Error MakePrivateFile(const std::string& path) {
  // The folder's inherited ACL is the user's own; only a link is refused.
  const std::wstring w = SystemPath(path);
  if (IsLink(w)) return OpError("open", path, ERROR_CANT_ACCESS_FILE);
  // Asking for attributes alone is enough for OPEN_ALWAYS to create a missing file, and the
  // content of an existing one is left as it is.
  HANDLE h = CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return OpError("open", path, GetLastError());
  CloseHandle(h);
  return {};
}

Error WriteNewFile(const std::string& path, std::string_view data) {
  // CREATE_NEW never opens what is there, a link included.
  HANDLE h = CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return OpError("open", path, GetLastError());
  const bool ok = WriteAll(reinterpret_cast<FileHandle>(h), data);
  // Read before CloseHandle, which may set another code; it means something only when the write
  // failed.
  const DWORD saved = GetLastError();
  const bool closed = CloseHandle(h) != 0;
  if (!ok) return OpError("write", path, saved);
  if (!closed) return OpError("close", path, GetLastError());
  return {};
}

Error WriteFileAtomically(const std::string& path, std::string_view data, Access) {
  // Shared by all threads of the process: the process id and this number together keep concurrent
  // calls on different temporary names, such as "a.txt.412-0.tmp" and "a.txt.412-1.tmp".
  static std::atomic<unsigned> serial{0};
  std::string temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; h == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
    temp = path + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial++) +
           ".tmp";
    // Share mode 0 keeps others from opening the half-written file.
    h = CreateFileW(SystemPath(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    // Only a taken name is worth another try; a missing folder or denied access would fail the
    // same way each time.
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) return OpError("open", temp, GetLastError());
  const std::wstring wtemp = SystemPath(temp);
  const bool ok = WriteAll(reinterpret_cast<FileHandle>(h), data) && FlushFileBuffers(h);
  const DWORD saved = GetLastError();
  // Must come before the move or the delete: the handle shares nothing, so both would fail with a
  // sharing violation while it is open.
  CloseHandle(h);
  if (!ok) {
    DeleteFileW(wtemp.c_str());
    return OpError("write", temp, saved);
  }
  // MOVEFILE_WRITE_THROUGH makes the call return only once the move has been carried out on disk.
  if (!MoveFileExW(wtemp.c_str(), SystemPath(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = GetLastError();
    DeleteFileW(wtemp.c_str());
    return OpError("rename", temp + " " + path, code);
  }
  return {};
}

Error ReadWholeFile(const std::string& path, std::string& out, std::uint64_t maxBytes) {
  out.clear();
  const std::wstring wpath = SystemPath(path);
  // Sharing all three lets a file be read while another program has it open for writing, provided
  // that program shares reading.
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // The entry itself first, a reparse point included, to refuse a link; a
  // deduplicated or cloud file (another kind of reparse point) is then read
  // through an ordinary open, which must reach that same file.
  HANDLE own = CreateFileW(wpath.c_str(), FILE_READ_ATTRIBUTES, kShare, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (own == INVALID_HANDLE_VALUE) {
    // A folder named like the file gives "access denied", a file another
    // program holds a sharing violation: neither is "not there".
    return OpError("open", path, GetLastError());
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  BY_HANDLE_FILE_INFORMATION ownInfo{};
  // Both queries must succeed: the tag tells a link from other reparse points, and the volume
  // serial with the file index identifies the entry for the comparison below.
  const bool looked = GetFileInformationByHandleEx(own, FileAttributeTagInfo, &tag, sizeof tag) &&
                      GetFileInformationByHandle(own, &ownInfo);
  const DWORD lookError = GetLastError();
  CloseHandle(own);
  if (!looked) return OpError("open", path, lookError);
  if (WindowsEntryKind(tag.FileAttributes, tag.ReparseTag) == EntryKind::kOther)
    return Error::Of("open " + path + ": " + kIsLinkText, ErrorCode::kUnreadable);
  HANDLE h = CreateFileW(wpath.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return OpError("open", path, GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  // If the entry was swapped for a link between the two opens, the second handle has another
  // identity and the file is refused as a link.
  const bool same = GetFileInformationByHandle(h, &info) &&
                    info.dwVolumeSerialNumber == ownInfo.dwVolumeSerialNumber &&
                    info.nFileIndexHigh == ownInfo.nFileIndexHigh &&
                    info.nFileIndexLow == ownInfo.nFileIndexLow;
  if (!same || GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return Error::Of("open " + path + ": " + (same ? kNotRegularText : kIsLinkText),
                     ErrorCode::kUnreadable);
  }
  // Closes the handle itself, so callers just return its result.
  const auto over = [&] {
    CloseHandle(h);
    out.clear();
    return Error::Of("read " + path, ErrorCode::kTooLarge);
  };
  LARGE_INTEGER size{};
  // A size that is zero or cannot be had is not taken as final; the loop then finds the end by
  // reading.
  const bool sized = GetFileSizeEx(h, &size) && size.QuadPart > 0;
  if (sized && static_cast<std::uint64_t>(size.QuadPart) > maxBytes) return over();
  // A file of 10 bytes gets a buffer of 11, so the read that finds the end still has room; an
  // unsized one starts at 64 KiB, or at `maxBytes` + 1 if that is less.
  out.resize(sized ? static_cast<std::size_t>(size.QuadPart) + 1
                   : std::min<std::size_t>(64 * 1024, maxBytes + 1));
  std::size_t used = 0;
  for (;;) {
    // The buffer may go one byte past the bound, so a file that grew after the size check is still
    // caught here.
    if (used > maxBytes) return over();
    if (used == out.size()) out.resize(std::min<std::size_t>(out.size() * 2, maxBytes + 1));
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - used, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(h, out.data() + used, want, &got, nullptr)) {
      const DWORD e = GetLastError();
      CloseHandle(h);
      out.clear();
      return OpError("read", path, e);
    }
    // Success with no bytes is the end of the file; the growth above ensures that `want` is not 0,
    // which would look the same.
    if (got == 0) break;
    used += got;
  }
  CloseHandle(h);
  // Drops the unused tail, the spare byte included.
  out.resize(used);
  return {};
}

bool IsMissing(const std::string& path) {
  if (GetFileAttributesW(SystemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD e = GetLastError();
  // The first code is for a missing last name, the second for a missing folder on the way; others,
  // such as access denied, leave the question open and give false.
  return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

}  // namespace novu::platform

#endif  // _WIN32
