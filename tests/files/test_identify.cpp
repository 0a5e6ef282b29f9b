/*
 * Checks how a File recognises a CFDI and which accounts its parties match. The first test feeds
 * ValidateCFDI whole XML documents, built mostly by Root, and compares the version and the two
 * parties it stores, or the error text it returns. GetCfdiOwners is tested apart, with plain
 * strings for issuer, receiver and accounts, so neither test depends on the other.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/cfdi.h"
#include "files/files.h"

namespace novu::files {
namespace {

const std::string kCfdi(kCfdiNamespace);
// The blank at the end belongs to the expected text, since the texts are compared exactly.
const char* const kNotCfdi = "Archivo XML no es un CFDI Valido 3.2 o 3.3 ";

std::string Root(const std::string& versionAttrs, const std::string& body) {
  return "<cfdi:Comprobante xmlns:cfdi=\"" + kCfdi + "\" " + versionAttrs + ">" + body +
         "</cfdi:Comprobante>";
}

TEST(ValidateCFDI, IdentifiesVersionAndParties) {
  // Both spellings of the attribute are present with different values, so the result shows which
  // one was read: version 3.2 must give E32 and R32, version 3.3 E33 and R33.
  const std::string both32 =
      "<cfdi:Emisor rfc=\"E32\" Rfc=\"E33\"/><cfdi:Receptor rfc=\"R32\" Rfc=\"R33\"/>";
  // A missing party is no error and gives an empty string. A version supplied only by a DTD
  // default must not count: with 3.3 written and 3.2 as the default the result is 3.3, though a
  // written 3.2 would win.
  const struct {
    const char* what;
    std::string xml;
    std::string version, emisor, receptor;  // expected on success
    std::string error;                      // expected error text, or empty
  } cases[] = {
      {"3.2", Root("version=\"3.2\"", both32), "3.2", "E32", "R32", ""},
      {"3.3", Root("Version=\"3.3\"", both32), "3.3", "E33", "R33", ""},
      {"3.2 wins over 3.3", Root("version=\"3.2\" Version=\"3.3\"", both32), "3.2", "E32", "R32",
       ""},
      {"3.2 in the 3.3 attribute", Root("Version=\"3.2\"", both32), "", "", "", kNotCfdi},
      {"3.3 in the 3.2 attribute", Root("version=\"3.3\"", both32), "", "", "", kNotCfdi},
      {"4.0 in the CFDI namespace", Root("Version=\"4.0\"", both32), "", "", "", kNotCfdi},
      {"version with a blank", Root("Version=\"3.3 \"", both32), "", "", "", kNotCfdi},
      {"no version at all", Root("", both32), "", "", "", kNotCfdi},
      {"3.2 issuer without rfc",
       Root("version=\"3.2\"", "<cfdi:Emisor nombre=\"x\"/><cfdi:Receptor rfc=\"R\"/>"), "3.2", "",
       "R", ""},
      {"no parties at all", Root("Version=\"3.3\"", ""), "3.3", "", "", ""},
      {"issuer in another namespace",
       Root("Version=\"3.3\"", "<o:Emisor xmlns:o=\"urn:o\" Rfc=\"X\"/><cfdi:Receptor Rfc=\"R\"/>"),
       "3.3", "", "R", ""},
      {"other root", "<Retenciones Version=\"3.3\"/>", "", "", "",
       "expected element type <Comprobante> but have <Retenciones>"},
      {"broken after a valid root", Root("Version=\"3.3\"", both32 + "<open>"), "", "", "",
       "XML syntax error on line 1: mismatched tag"},
      {"DTD default for the 3.2 version",
       "<!DOCTYPE cfdi:Comprobante [<!ATTLIST cfdi:Comprobante version CDATA \"3.2\">]>" +
           Root("Version=\"3.3\"", both32),
       "3.3", "E33", "R33", ""},
      {"DTD default is the only version",
       "<!DOCTYPE cfdi:Comprobante [<!ATTLIST cfdi:Comprobante Version CDATA \"3.3\">]>" +
           Root("", both32),
       "", "", "", kNotCfdi},
      {"blank line before the declaration",
       "\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + Root("version=\"3.2\"", both32), "3.2",
       "E32", "R32", ""},
      // Identification skips the line items but still reads them through.
      {"broken line item",
       Root("Version=\"3.3\"", both32 + "<cfdi:Conceptos>\n<cfdi:Concepto a=1/></cfdi:Conceptos>"),
       "", "", "", "XML syntax error on line 2: not well-formed (invalid token)"},
  };
  for (const auto& c : cases) {
    File file;
    file.Name = "n";
    file.Xml = c.xml;
    // Marks set beforehand tell a field left alone from one cleared or overwritten on failure.
    if (!c.error.empty()) {
      file.Version = "before";
      file.Emisor = "before-e";
      file.Receptor = "before-r";
    }
    const Error err = file.ValidateCFDI();
    EXPECT_EQ(err.Text(), c.error) << c.what;
    if (c.error.empty()) {
      EXPECT_FALSE(err) << c.what;
      EXPECT_EQ(file.Version, c.version) << c.what;
      EXPECT_EQ(file.Emisor, c.emisor) << c.what;
      EXPECT_EQ(file.Receptor, c.receptor) << c.what;
    } else {
      EXPECT_TRUE(err) << c.what;
      EXPECT_EQ(file.Version, "before") << c.what << ": a failure leaves the file unchanged";
      EXPECT_EQ(file.Emisor, "before-e") << c.what;
      EXPECT_EQ(file.Receptor, "before-r") << c.what;
    }
    EXPECT_EQ(file.Xml, c.xml) << c.what;
  }
}

TEST(GetCfdiOwners, MatchesAccountsInTheirOrder) {
  using V = std::vector<std::string>;
  // Each account is compared with both parties and yields one entry per match, so X against X and
  // X gives X twice. A repeated account matches again, and an empty issuer matches an empty
  // account.
  const struct {
    std::string emisor, receptor;
    V cuentas, want;
  } cases[] = {
      {"X", "X", {"X", "Y"}, {"X", "X"}},
      {"X", "Y", {"Y", "Z", "X"}, {"Y", "X"}},
      {"X", "Y", {}, {}},
      {"X", "Y", {"Z"}, {}},
      {"X", "Y", {"X", "X"}, {"X", "X"}},
      {"x", "Y", {"X", " Y"}, {}},  // byte for byte: no folding, no trimming
      {"", "Y", {"", "Y"}, {"", "Y"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetCfdiOwners(c.emisor, c.receptor, c.cuentas), c.want)
        << "emisor=" << c.emisor << " receptor=" << c.receptor;
  }
}

}  // namespace
}  // namespace novu::files
