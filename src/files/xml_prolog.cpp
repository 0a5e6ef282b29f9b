/*
 * Examines the start of an XML text around its declaration: signs of another encoding, a
 * declaration that comes late, and text in which no element begins. LateDeclaration finds the
 * range of a misplaced declaration, and CheckLateDeclaration runs that range through expat, with
 * DeclarationFault judging the version and encoding. Positions are byte offsets into the caller's
 * text, and nothing is kept between calls.
 */
#include "files/xml_prolog.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "common/text.h"

namespace novu::files::prolog {

namespace {

bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t LineFeeds(std::string_view s) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
}

}  // namespace

// Besides the two UTF-16 byte order marks, a zero among the first two bytes gives UTF-16 away: "<"
// is 3C 00 or 00 3C there.
bool NotUtf8(std::string_view xml) {
  return xml.starts_with("\xFF\xFE") || xml.starts_with("\xFE\xFF") ||
         (!xml.empty() && xml[0] == '\0') || (xml.size() > 1 && xml[1] == '\0');
}

// A null argument means the declaration leaves that part out, and passes. The version is judged
// first, so its fault hides one of the encoding.
Error DeclarationFault(const char* version, const char* encoding) {
  if (version && std::strcmp(version, "1.0") != 0) {
    return Error::Of(std::string("xml: unsupported version \"") + version +
                     "\"; only version 1.0 is supported");
  }
  if (encoding && !text::EqualsIgnoreAsciiCase(encoding, "UTF-8")) {
    return Error::Of(std::string("xml: encoding \"") + encoding +
                     "\" declared but only UTF-8 is supported");
  }
  return {};
}

// True needs a scan to the very end; a control character or a broken UTF-8 sequence gives false,
// as an element does. "<!-- <a> -->" is true, "<!-- --><a/>" false.
bool HoldsNoElement(std::string_view xml) {
  std::string_view closing;  // the end of the comment or instruction the scan is in
  for (std::size_t i = 0; i < xml.size();) {
    const auto c = static_cast<unsigned char>(xml[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    const std::string_view rest = xml.substr(i);
    if (!closing.empty()) {
      if (rest.starts_with(closing)) {
        i += closing.size();
        closing = {};
        continue;
      }
    } else if (rest.starts_with("<!--")) {
      closing = "-->";
      // Steps over the whole opener, so that its dashes cannot count towards "-->".
      i += 4;
      continue;
    } else if (rest.starts_with("<?")) {
      closing = "?>";
      i += 2;
      continue;
    } else if (c == '<' && rest.size() > 1) {
      const auto n = static_cast<unsigned char>(rest[1]);
      // Bytes from 0x80 on begin a non-ASCII name; "<!" and "</" begin no element and are passed
      // over.
      if (std::isalpha(n) || n == '_' || n == ':' || n >= 0x80) return false;
    }
    const std::size_t len = text::Utf8SequenceLength(xml, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// For a line feed followed by <?xml version="1.0"?> the result is {1, 22}, end exclusive.
XmlDeclaration LateDeclaration(std::string_view xml) {
  const std::size_t start = xml.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  std::size_t i = start;
  for (;;) {
    while (i < xml.size() && IsXmlBlank(xml[i])) ++i;
    if (!xml.substr(i).starts_with("<!--")) break;
    const std::size_t close = xml.find("-->", i + 4);
    if (close == std::string_view::npos) return {};
    i = close + 3;
  }
  // A declaration right at the start, or right after the byte order mark, is not late.
  if (i == start || !xml.substr(i).starts_with("<?xml") || i + 5 >= xml.size()) return {};
  // Keeps instructions such as <?xml-stylesheet from passing for a declaration.
  if (!IsXmlBlank(xml[i + 5]) && xml[i + 5] != '?') return {};
  const std::size_t close = xml.find("?>", i + 5);
  if (close == std::string_view::npos) return {};
  return {i, close + 2};
}

Error CheckLateDeclaration(std::string_view xml, const XmlDeclaration& decl) {
  struct Seen {
    Error fault;
  } seen;
  // The encoding given here overrides the declared one in expat, which leaves the verdict on that
  // to the handler.
  XML_Parser p = XML_ParserCreate("UTF-8");
  if (!p) return Error::Of("xml: out of memory");
  XML_SetUserData(p, &seen);
  XML_SetXmlDeclHandler(p, [](void* user, const XML_Char* version, const XML_Char* encoding, int) {
    static_cast<Seen*>(user)->fault = DeclarationFault(version, encoding);
  });
  // The declaration now comes first, where expat accepts it, and "<r/>" supplies the root element
  // a complete document needs.
  const std::string text = std::string(xml.substr(decl.begin, decl.end - decl.begin)) + "<r/>";
  const XML_Status status = XML_Parse(p, text.data(), static_cast<int>(text.size()), XML_TRUE);
  Error err;
  if (status != XML_STATUS_OK) {
    const std::size_t line = LineFeeds(xml.substr(0, decl.begin)) + XML_GetCurrentLineNumber(p);
    err = Error::Of("XML syntax error on line " + std::to_string(line) + ": " +
                        XML_ErrorString(XML_GetErrorCode(p)),
                    ErrorCode::kDamagedXml);
  } else if (seen.fault) {
    err = std::move(seen.fault);
  }
  XML_ParserFree(p);
  return err;
}

}  // namespace novu::files::prolog
