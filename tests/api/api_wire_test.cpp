// Request bodies as they go on the wire: string escapes and the member
// layout of both request records.

#include <gtest/gtest.h>

#include "api/wire.h"
#include "common/base64.h"

namespace novu::api {
namespace {

std::string Quoted(std::string_view s) {
  std::string out;
  wire::AppendJsonString(out, s);
  return out;
}

TEST(JsonStringTest, EscapesAndInvalidUtf8) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"Factura A-1", R"("Factura A-1")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
      {"<a & b>", R"("\u003ca \u0026 b\u003e")"},
      {"\x7f", "\"\x7f\""},
      // Valid UTF-8 passes through untouched, up to four-byte sequences.
      {"Dórvel ñ €  \xF0\x9F\x98\x80", "\"Dórvel ñ €  \xF0\x9F\x98\x80\""},
      // Each byte that cannot start a valid sequence becomes one U+FFFD.
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xC3", R"("\ufffd")"},                                // truncated at the end
      {"\xE2\x82", R"("\ufffd\ufffd")"},                      // truncated three-byte
      {"\xC0\xAF", R"("\ufffd\ufffd")"},                      // overlong '/'
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},            // UTF-16 surrogate
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\xE2\x28\xA1", R"("\ufffd(\ufffd")"},                 // bad continuation
  };
  for (const auto& c : cases) EXPECT_EQ(Quoted(c.in), c.want) << "input: " << c.in;
}

TEST(RequestBodyTest, MembersInFieldOrderCompact) {
  EXPECT_EQ(wire::EncodeLogin({"ana@example.mx", "p\"w<&>"}),
            R"({"correo":"ana@example.mx","pass":"p\"w\u003c\u0026\u003e"})");

  struct Case {
    AddPayload p;
    std::string want;
  } cases[] = {
      {{"A&B", "<a/>", std::nullopt}, R"({"name":"A\u0026B","xmlb64":"PGEvPg==","pdfb64":null})"},
      {{"A1", "<a/>", std::string()}, R"({"name":"A1","xmlb64":"PGEvPg==","pdfb64":""})"},
      {{"A1", "", std::string("%PDF")}, R"({"name":"A1","xmlb64":"","pdfb64":"JVBERg=="})"},
      {{"", "x", std::nullopt}, R"({"name":"","xmlb64":"eA==","pdfb64":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(wire::EncodeAdd(c.p), c.want);
}

TEST(RequestBodyTest, LargeBinaryDocumentsMatchPiecewiseEncoding) {
  // Lengths of 3n+2 and 3n exercise both tails of the one-pass writer.
  AddPayload p{"big", std::string(1'000'001, 'x'), std::string(999'999, '\xff')};
  const std::string body = wire::EncodeAdd(p);
  std::string want = R"({"name":"big","xmlb64":")";
  base64::Append(want, p.XmlB64);
  want += R"(","pdfb64":")";
  base64::Append(want, *p.PdfB64);
  want += "\"}";
  EXPECT_EQ(body, want);
}

}  // namespace
}  // namespace novu::api
