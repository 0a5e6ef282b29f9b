#pragma once

// How an error text quotes a reply's body. A proxy, a captive portal or a
// broken service answers with pages of markup, and a login reply may carry
// the session token or echo the password: the error text reaches the table,
// the message box and error.log, so only a short, plain and secret-free
// account of the body goes into it.

#include <cstddef>
#include <string>
#include <string_view>

namespace novu::api {

// What the quoting needs to know of the reply besides its body.
struct ReplyHead {
  long status = 0;
  std::string contentType;
};

// What a reply must never have quoted: a login's reply may carry the session
// token, and a page that echoes the request holds the password.
struct Secrets {
  bool sessionToken = false;  // a reply with a member "token" of some text
  std::string_view password;  // the password, as typed or JSON-escaped
  // The token the request carried: a proxy's page that echoes the request's
  // headers holds it. Looked for from kMinEchoedTokenBytes on, below which a
  // match is more likely chance than an echo.
  std::string_view token;
};
inline constexpr std::size_t kMinEchoedTokenBytes = 8;

// Bodies longer than this are cut, and a page is told by this many
// characters of its text.
inline constexpr std::size_t kQuotedBodyBytes = 200;

// The body as an error text shows it:
// - a body that carries a secret of `secrets`: a note that it was omitted;
// - markup (an HTML content type, or a body that starts with '<' after
//   blanks): "Respuesta inesperada (HTTP <status>), probablemente de un
//   proxy o un portal de la red, no de Dorvel: " and the page's title, or its
//   first characters as plain text;
// - any other body longer than kQuotedBodyBytes: its first bytes, cut at a
//   character boundary, and "…";
// - otherwise the body itself.
// Always valid UTF-8.
std::string QuotedBody(std::string_view body, const ReplyHead& head, const Secrets& secrets);

// True when `body` holds what `secrets` keeps out of error texts.
bool CarriesSecret(std::string_view body, const Secrets& secrets);

// The first `maxBytes` of `s` without cutting a UTF-8 sequence, and "…" when
// anything was left out.
std::string CutAtCharacter(std::string_view s, std::size_t maxBytes);

}  // namespace novu::api
