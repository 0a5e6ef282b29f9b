// Helpers the POSIX halves share.
#include "platform/posix_util.h"

#ifndef _WIN32

#include <cerrno>
#include <string>

#include "platform/system_text.h"

namespace novu::platform {

Error OpError(std::string_view op, const std::string& path, int err) {
  std::string text;
  text.reserve(op.size() + path.size() + 40);
  text.append(op).append(" ").append(path).append(": ").append(SystemErrorText(err));
  // Whether the file is missing or only unreadable is what tells the user
  // what to do about it.
  const ErrorCode code = err == ENOENT    ? ErrorCode::kNotFound
                         : err == ENOTDIR ? ErrorCode::kPathBroken
                                          : ErrorCode::kUnreadable;
  return Error::Of(std::move(text), code);
}

}  // namespace novu::platform

#endif  // !_WIN32
