#pragma once

#include <optional>
#include <string>
#include <utility>

namespace novu {

// An operation's error value: either none, or one message text. The texts are
// shown to users verbatim, trailing blanks and line feeds included, so nothing
// here ever trims or decorates them.
class Error {
 public:
  Error() = default;
  static Error Of(std::string text) {
    Error e;
    e.text_ = std::move(text);
    return e;
  }

  explicit operator bool() const { return text_.has_value(); }
  // The message; empty when there is no error.
  const std::string& Text() const {
    static const std::string kNone;
    return text_ ? *text_ : kNone;
  }

 private:
  std::optional<std::string> text_;
};

// What an operation produced, and its error. Where an operation can fail part
// way (a folder scan, a file load that names the file before reading it),
// `value` holds what it produced before the failure, so callers never lose
// the rows they already have; the operation's comment says so. Otherwise it is
// the type's empty value, or the one the operation names, whenever `err` is set.
template <class T>
struct Result {
  T value{};
  Error err;
};

}  // namespace novu
