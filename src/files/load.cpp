#include "files/load.h"

#include <utility>

#include "files/paths.h"
#include "platform/files.h"

namespace novu::files {
namespace {

Error TooLarge(const std::string& path) {
  return Error::Of("read " + path + ": file larger than " + std::to_string(kMaxFileBytes >> 20) +
                       " MiB, the most one CFDI file or its PDF may hold",
                   ErrorCode::kUnreadable);
}

// Reads at most kMaxFileBytes; the error's code is the platform's, but for a
// file over the bound, which is one this program cannot read.
Error ReadWhole(const std::string& path, std::string& out) {
  Error err = platform::ReadWholeFile(path, out, kMaxFileBytes);
  if (err.Code() == ErrorCode::kTooLarge) {
    out.shrink_to_fit();
    return TooLarge(path);
  }
  return err;
}

}  // namespace

std::string NameOf(const std::string& path) {
  const auto slash = LastSeparator(path);
  const std::string filename = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = filename.rfind('.');
  return dot == std::string::npos ? filename : filename.substr(0, dot);
}

LoadResult GetFile(const std::string& filepat) {
  LoadResult result;
  const auto slash = LastSeparator(filepat);
  const std::string dir = slash == std::string::npos ? std::string() : filepat.substr(0, slash + 1);
  result.value.Name = NameOf(filepat);

  if (Error err = ReadWhole(filepat, result.value.Xml)) {
    result.err = std::move(err);
    return result;
  }
  std::string pdf;
  // A missing twin is normal: the file is uploaded without it.
  if (Error err = ReadWhole(dir + result.value.Name + ".pdf", pdf)) {
    if (err.Code() != ErrorCode::kNotFound) {
      result.value.Xml.clear();
      result.value.Xml.shrink_to_fit();
      result.err = Error::Of(kUnreadableTwin + err.Text(), ErrorCode::kUnreadable);
    }
    return result;
  }
  result.value.Pdf = std::move(pdf);
  return result;
}

}  // namespace novu::files
