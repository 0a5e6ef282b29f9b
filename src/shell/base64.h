#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace novu::shell {

// Standard alphabet (+ and /), padded with '='; no white space accepted.
// nullopt for text that is not valid base64.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace novu::shell
