#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Standard base64: the alphabet with + and /, padded with '=', no line breaks.
namespace novu::base64 {

// Length of the encoding of `raw` bytes.
std::size_t Length(std::size_t raw);

// Appends the encoding of `raw` to `out`, growing it once.
void Append(std::string& out, std::string_view raw);

// nullopt for text that is not strict base64 (wrong length, a character
// outside the alphabet, padding anywhere but at the end).
std::optional<std::string> Decode(std::string_view text);

}  // namespace novu::base64
