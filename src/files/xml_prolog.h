#pragma once

// What the decoder checks and repairs before expat sees a document's prolog:
// texts that are not UTF-8 at all, a declaration that stands after a lead-in
// of blanks or comments, a refused version or encoding, and plain text that
// holds no element. Only the decoder includes it.

#include <cstddef>
#include <string_view>

#include "common/error.h"

namespace novu::files::prolog {

// True when the text starts as UTF-16 (either byte order mark) or with a
// U+0000 in its first two bytes: expat would switch to UTF-16 on such bytes
// whatever the declaration says, and the documents are read as UTF-8 only.
bool NotUtf8(std::string_view xml);

// The fault of a declaration whose version or encoding is refused.
Error DeclarationFault(const char* version, const char* encoding);

// True when `xml` is plain text that holds no element at all ("hello", blank
// lines, comments): every byte is a character XML allows and no "<" outside a
// comment or processing instruction opens a tag. Binary junk is not such a
// text, and stays a syntax error.
bool HoldsNoElement(std::string_view xml);

struct XmlDeclaration {
  std::size_t begin = 0;  // offset of "<?xml"
  std::size_t end = 0;    // offset just past "?>"; 0 when the text needs no help
};

// Some issuing systems write blanks, blank lines or a comment before the XML
// declaration, which XML allows only at the very start. Finds a declaration
// placed after such a lead-in (behind an optional byte-order mark).
XmlDeclaration LateDeclaration(std::string_view xml);

// Checks a declaration that stood after a lead-in, on its own: its syntax as
// expat sees it, then its version and encoding. Line numbers count from the
// file's first line.
Error CheckLateDeclaration(std::string_view xml, const XmlDeclaration& decl);

}  // namespace novu::files::prolog
