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

}  // namespace novu
