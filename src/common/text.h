#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace novu::text {

// An ASCII capital letter as its small letter; every other byte as it is.
constexpr char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII letters compared without regard to case; every other byte exactly.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

// Length of the valid UTF-8 sequence that starts at s[i], or 0 when the byte
// there does not start one (overlong forms, surrogates and code points above
// U+10FFFF are not valid).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i);

// `s` with every byte that does not belong to a valid UTF-8 sequence replaced
// by U+FFFD, one per bad byte; `s` itself when it is valid.
std::string ValidUtf8(std::string_view s);

// `s` as one line of text: LF, CR and every other control character (C0 and
// DEL) written as the escapes \n, \r and \xNN, so that text from outside
// (a reply, a folder's name) can never start a line of its own.
std::string OneLine(std::string_view s);

struct JsonStringStyle {
  // Also write <, > and & as \u003c, \u003e and \u0026 (the service's form).
  bool escapeMarkup = false;
  // A byte that is not valid UTF-8 becomes U+FFFD: as the escape \ufffd when
  // true, as the character's own UTF-8 bytes when false.
  bool replacementAsEscape = false;
};

// Appends `s` as a JSON string, quotes included.
void AppendJsonString(std::string& out, std::string_view s, JsonStringStyle style = {});

}  // namespace novu::text
