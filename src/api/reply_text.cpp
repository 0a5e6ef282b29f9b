#include "api/reply_text.h"

#include <cstdint>

#include "common/text.h"

namespace novu::api {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Position of `needle` in `hay` from `from` on, ASCII letters in any case.
std::size_t FindNoCase(std::string_view hay, std::string_view needle, std::size_t from = 0) {
  if (needle.size() > hay.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
    if (text::EqualsIgnoreAsciiCase(hay.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

bool LooksLikeMarkup(std::string_view body, const ReplyHead& head) {
  if (FindNoCase(head.contentType, "html") != std::string_view::npos) return true;
  std::size_t i = 0;
  // A byte order mark counts as a blank here.
  if (body.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  while (i < body.size() && IsBlank(body[i])) ++i;
  return i < body.size() && body[i] == '<';
}

void AppendCodePoint(std::string& out, std::uint32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes the character reference at s[i] ('&'); returns the bytes it took,
// or 0 when it is none this code knows (the '&' then stays as it is).
std::size_t DecodeEntity(std::string_view s, std::size_t i, std::string& out) {
  const std::size_t semi = s.find(';', i);
  if (semi == std::string_view::npos || semi - i > 10) return 0;
  const std::string_view name = s.substr(i + 1, semi - i - 1);
  static constexpr struct {
    std::string_view name, text;
  } kNamed[] = {{"amp", "&"},    {"lt", "<"},     {"gt", ">"},     {"quot", "\""},
                {"apos", "'"},   {"nbsp", " "},   {"aacute", "á"}, {"eacute", "é"},
                {"iacute", "í"}, {"oacute", "ó"}, {"uacute", "ú"}, {"ntilde", "ñ"},
                {"Aacute", "Á"}, {"Eacute", "É"}, {"Iacute", "Í"}, {"Oacute", "Ó"},
                {"Uacute", "Ú"}, {"Ntilde", "Ñ"}, {"iexcl", "¡"},  {"iquest", "¿"}};
  for (const auto& e : kNamed) {
    if (name == e.name) {
      out += e.text;
      return semi - i + 1;
    }
  }
  if (name.size() >= 2 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    std::uint32_t cp = 0;
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (hex && c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (hex && c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        return 0;
      }
      cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      if (cp > 0x10FFFF) return 0;
    }
    AppendCodePoint(out, cp);
    return semi - i + 1;
  }
  return 0;
}

// The text a reader of the page would see: no tags, comments, scripts or
// styles, references decoded, every run of blanks one space.
std::string PlainText(std::string_view html) {
  std::string raw;
  for (std::size_t i = 0; i < html.size();) {
    const char c = html[i];
    if (c == '<') {
      if (html.substr(i, 4) == "<!--") {
        const std::size_t end = html.find("-->", i + 4);
        i = end == std::string_view::npos ? html.size() : end + 3;
        raw += ' ';
        continue;
      }
      bool skipped = false;
      for (std::string_view element : {std::string_view("script"), std::string_view("style")}) {
        if (text::EqualsIgnoreAsciiCase(html.substr(i + 1, element.size()), element)) {
          const std::string closing = "</" + std::string(element);
          const std::size_t end = FindNoCase(html, closing, i + 1);
          const std::size_t gt =
              end == std::string_view::npos ? std::string_view::npos : html.find('>', end);
          i = gt == std::string_view::npos ? html.size() : gt + 1;
          skipped = true;
          break;
        }
      }
      if (!skipped) {
        const std::size_t gt = html.find('>', i);
        i = gt == std::string_view::npos ? html.size() : gt + 1;
      }
      raw += ' ';
      continue;
    }
    if (c == '&') {
      if (const std::size_t took = DecodeEntity(html, i, raw)) {
        i += took;
        continue;
      }
    }
    raw += c;
    ++i;
  }
  std::string out;
  bool blank = false;
  for (char c : raw) {
    if (IsBlank(c)) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// The first `maxChars` characters of valid UTF-8 `s`, and "…" when cut.
std::string FirstCharacters(const std::string& s, std::size_t maxChars) {
  std::size_t i = 0, chars = 0;
  while (i < s.size() && chars < maxChars) {
    const std::size_t n = text::Utf8SequenceLength(s, i);
    i += n == 0 ? 1 : n;
    ++chars;
  }
  if (i >= s.size()) return s;
  return s.substr(0, i) + "…";
}

std::string PageSummary(const std::string& page) {
  const std::size_t open = FindNoCase(page, "<title");
  if (open != std::string::npos) {
    const std::size_t gt = page.find('>', open);
    const std::size_t close =
        gt == std::string::npos ? std::string::npos : FindNoCase(page, "</title", gt);
    if (close != std::string::npos) {
      const std::string title = PlainText(std::string_view(page).substr(gt + 1, close - gt - 1));
      if (!title.empty()) return FirstCharacters(title, kQuotedBodyBytes);
    }
  }
  const std::string plain = PlainText(page);
  return plain.empty() ? std::string("(página sin texto)")
                       : FirstCharacters(plain, kQuotedBodyBytes);
}

// A member "token" (any case) with a non-empty text value.
bool CarriesToken(std::string_view body) {
  for (std::size_t at = 0; (at = FindNoCase(body, "\"token\"", at)) != std::string_view::npos;) {
    std::size_t i = at + 7;
    while (i < body.size() && IsBlank(body[i])) ++i;
    if (i < body.size() && body[i] == ':') {
      ++i;
      while (i < body.size() && IsBlank(body[i])) ++i;
      if (i + 1 < body.size() && body[i] == '"' && body[i + 1] != '"') return true;
    }
    at += 7;
  }
  return false;
}

bool CarriesPassword(std::string_view body, std::string_view password) {
  if (password.empty()) return false;
  if (body.find(password) != std::string_view::npos) return true;
  // As a JSON text would hold it, in either of the usual escapings.
  for (bool markup : {false, true}) {
    std::string quoted;
    text::AppendJsonString(quoted, password, {.escapeMarkup = markup});
    const std::string_view inner = std::string_view(quoted).substr(1, quoted.size() - 2);
    if (inner != password && body.find(inner) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::string CutAtCharacter(std::string_view s, std::size_t maxBytes) {
  if (s.size() <= maxBytes) return std::string(s);
  std::size_t end = maxBytes;
  // Back to the start of the sequence the cut falls in.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return std::string(s.substr(0, end)) + "…";
}

bool EchoesToken(std::string_view body, std::string_view token) {
  return token.size() >= kMinEchoedTokenBytes && body.find(token) != std::string_view::npos;
}

bool CarriesSecret(std::string_view body, const Secrets& secrets) {
  return (secrets.sessionToken && CarriesToken(body)) || EchoesToken(body, secrets.token) ||
         CarriesPassword(body, secrets.password);
}

std::string QuotedBody(std::string_view body, const ReplyHead& head, const Secrets& secrets) {
  if ((secrets.sessionToken && CarriesToken(body)) || EchoesToken(body, secrets.token))
    return "(respuesta omitida: contiene el token de sesión)";
  if (CarriesPassword(body, secrets.password)) return "(respuesta omitida: contiene la contraseña)";
  const std::string valid = text::ValidUtf8(body);
  if (LooksLikeMarkup(valid, head)) {
    return "Respuesta inesperada (HTTP " + std::to_string(head.status) +
           "), probablemente de un proxy o un portal de la red, no de Dorvel: " +
           PageSummary(valid);
  }
  return CutAtCharacter(valid, kQuotedBodyBytes);
}

}  // namespace novu::api
