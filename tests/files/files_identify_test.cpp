/*
 * Checks, on XML built in memory, how ValidateCFDI tells a CFDI's version, issuer, receiver and
 * stamp UUID, and how GetCfdiOwners picks the accounts a document belongs to. The small builders
 * wrap a body in a root of the version 3 or the 4.0 namespace, and the tables pair such documents
 * with the fields or the error text expected. Each loop puts a row's XML into a new File, runs
 * ValidateCFDI on it and compares what the call left in that same object. The namespace of the
 * root, the spelling of the version attribute and its exact value together decide the outcome, so
 * a row usually varies just one of them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/cfdi.h"
#include "files/identify.h"

namespace novu::files {
namespace {

// Held as a std::string so that it joins with literals through +, both in Root and in the rows
// that declare this namespace under a second prefix.
const std::string kCfdi(kCfdiNamespace);
// The blank at the end is part of the expected text, since the error is compared whole. It goes
// with roots in the version 3 namespace, even one that says Version="4.0".
const char* const kNotCfdi = "Archivo XML no es un CFDI Valido 3.2 o 3.3 ";

// Both arguments go in unescaped. So versionAttrs can carry extra xmlns declarations next to the
// version, and body can be broken XML on purpose.
std::string Root(const std::string& versionAttrs, const std::string& body) {
  return "<cfdi:Comprobante xmlns:cfdi=\"" + kCfdi + "\" " + versionAttrs + ">" + body +
         "</cfdi:Comprobante>";
}

// The version counts only in its own attribute: 3.2 in lowercase version, 3.3 in capitalised
// Version. Swapped spellings, a trailing blank or a default supplied by a DTD do not identify the
// document. A good root is not enough either, as markup broken further down still fails the whole
// call.
TEST(ValidateCFDI, IdentifiesVersionAndParties) {
  // Each party carries both spellings with different values, so the result shows which attribute
  // was read: a 3.2 document must give E32 from rfc, a 3.3 one E33 from Rfc.
  const std::string both32 =
      "<cfdi:Emisor rfc=\"E32\" Rfc=\"E33\"/><cfdi:Receptor rfc=\"R32\" Rfc=\"R33\"/>";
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
    // Only failure rows start with filled fields, to show that a failed call leaves them alone.
    // Success rows start empty, so an expected "" there means that nothing was found.
    if (!c.error.empty()) {
      file.Version = "before";
      file.Emisor = "before-e";
      file.Receptor = "before-r";
    }
    const Error err = file.ValidateCFDI();
    // Runs for success rows too, where both texts must be empty.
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
    // The input must come through unaltered whether or not identification worked.
    EXPECT_EQ(file.Xml, c.xml) << c.what;
  }
}

// A 4.0 root with the usual prefixes; `body` goes inside it.
std::string Root40(const std::string& versionAttrs, const std::string& body) {
  // Declares the tfd prefix at the root so that Stamp can use it without a declaration of its own.
  // Root declares no such prefix, which is why the 3.x stamp rows spell out their stamp with its
  // xmlns.
  return "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\" "
         "xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" " +
         versionAttrs + ">" + body + "</cfdi:Comprobante>";
}
// Takes the whole attribute rather than its value, so that an empty argument gives a stamp with no
// UUID attribute at all.
std::string Stamp(const std::string& uuidAttr) {
  return "<tfd:TimbreFiscalDigital Version=\"1.1\" " + uuidAttr + "/>";
}
// The cfdi prefix takes its namespace from the root around it, so this same text is a 4.0 element
// inside Root40 and a version 3 one inside Root.
std::string Complemento(const std::string& inside) {
  return "<cfdi:Complemento>" + inside + "</cfdi:Complemento>";
}

// The stamp counts only as a child of a Complemento directly under the root, with both elements in
// the right namespace. The first stamp that has a UUID wins: a stamp without one followed by
// UUID="second" gives "second".
TEST(ValidateCFDI, Identifies40AndEveryVersionsUuid) {
  // Expected when the root is in the 4.0 namespace but its version is not accepted. The namespace
  // picks the text, so a version 3 root gives kNotCfdi instead.
  const char* const kNot40 = "Archivo XML no es un CFDI Valido 3.2, 3.3 o 4.0 ";
  const std::string parties = "<cfdi:Emisor Rfc=\"E40\"/><cfdi:Receptor Rfc=\"R40\"/>";
  const std::string stamped = parties + Complemento(Stamp("UUID=\"U-1\""));
  const struct {
    const char* what;
    std::string xml;
    // An empty uuid on success covers both no stamp and a stamp in a place or namespace that does
    // not count. Neither is an error.
    std::string version, emisor, receptor, uuid;  // expected on success
    std::string error;                            // expected error text, or empty
  } cases[] = {
      {"stamped", Root40("Version=\"4.0\"", stamped), "4.0", "E40", "R40", "U-1", ""},
      {"unstamped", Root40("Version=\"4.0\"", parties), "4.0", "E40", "R40", "", ""},
      {"stamp first, parties after",
       Root40("Version=\"4.0\"", Complemento(Stamp("UUID=\"U-2\"")) + parties), "4.0", "E40", "R40",
       "U-2", ""},
      {"default namespace",
       "<Comprobante xmlns=\"http://www.sat.gob.mx/cfd/4\" Version=\"4.0\"><Emisor Rfc=\"E\"/>"
       "<Receptor Rfc=\"R\"/><Complemento><TimbreFiscalDigital "
       "xmlns=\"http://www.sat.gob.mx/TimbreFiscalDigital\" UUID=\"U-3\"/></Complemento>"
       "</Comprobante>",
       "4.0", "E", "R", "U-3", ""},
      {"byte-order mark and declaration",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" +
           Root40("Version=\"4.0\"", stamped),
       "4.0", "E40", "R40", "U-1", ""},
      {"no Emisor",
       Root40("Version=\"4.0\"", "<cfdi:Receptor Rfc=\"R40\"/>" + Complemento(Stamp("UUID=\"U\""))),
       "4.0", "", "R40", "U", ""},
      {"RFCs and UUID kept as written",
       Root40("Version=\"4.0\"",
              "<cfdi:Emisor Rfc=\" e40 \"/>" + Complemento(Stamp("UUID=\" ab-CD \""))),
       "4.0", " e40 ", "", " ab-CD ", ""},
      {"parties in the version 3 namespace",
       Root40("Version=\"4.0\" xmlns:c3=\"" + kCfdi + "\"",
              "<c3:Emisor Rfc=\"X\"/><c3:Receptor Rfc=\"Y\"/>"),
       "4.0", "", "", "", ""},
      {"3.3 attribute names in a 4.0 root", Root40("version=\"4.0\"", stamped), "", "", "", "",
       kNot40},
      {"wrong version", Root40("Version=\"3.3\"", stamped), "", "", "", "", kNot40},
      {"version with a blank", Root40("Version=\"4.0 \"", stamped), "", "", "", "", kNot40},
      {"4.0 in the version 3 namespace", Root("Version=\"4.0\"", stamped), "", "", "", "",
       kNotCfdi},
      {"broken after a valid 4.0 root", Root40("Version=\"4.0\"", stamped + "<open>"), "", "", "",
       "", "XML syntax error on line 1: mismatched tag"},
      {"retention document in its own namespace",
       "<retenciones:Retenciones "
       "xmlns:retenciones=\"http://www.sat.gob.mx/esquemas/retencionpago/2\""
       " Version=\"2.0\"/>",
       "", "", "", "", "expected element type <Comprobante> but have <Retenciones>"},
      // Where the stamp must be, and which one counts.
      {"stamp outside Complemento", Root40("Version=\"4.0\"", parties + Stamp("UUID=\"U\"")), "4.0",
       "E40", "R40", "", ""},
      {"stamp in another namespace",
       Root40("Version=\"4.0\"",
              Complemento("<o:TimbreFiscalDigital xmlns:o=\"urn:o\" UUID=\"U\"/>")),
       "4.0", "", "", "", ""},
      {"Complemento in the version 3 namespace",
       Root40("Version=\"4.0\" xmlns:c3=\"" + kCfdi + "\"",
              "<c3:Complemento>" + Stamp("UUID=\"U\"") + "</c3:Complemento>"),
       "4.0", "", "", "", ""},
      {"Complemento inside an Addenda",
       Root40("Version=\"4.0\"",
              "<cfdi:Addenda>" + Complemento(Stamp("UUID=\"U\"")) + "</cfdi:Addenda>"),
       "4.0", "", "", "", ""},
      {"two stamps: the first counts",
       Root40("Version=\"4.0\"", Complemento(Stamp("UUID=\"first\"") + Stamp("UUID=\"second\""))),
       "4.0", "", "", "first", ""},
      {"two Complementos: the first stamp counts",
       Root40("Version=\"4.0\"",
              Complemento(Stamp("UUID=\"first\"")) + Complemento(Stamp("UUID=\"second\""))),
       "4.0", "", "", "first", ""},
      {"a first stamp without UUID",
       Root40("Version=\"4.0\"", Complemento(Stamp("") + Stamp("UUID=\"second\""))), "4.0", "", "",
       "second", ""},
      // The 3.x stamps, both of which carry the attribute as UUID.
      {"3.2 stamp",
       Root("version=\"3.2\"",
            "<cfdi:Emisor rfc=\"E\"/><cfdi:Complemento><tfd:TimbreFiscalDigital "
            "xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" "
            "version=\"1.0\" UUID=\"U32\"/></cfdi:Complemento>"),
       "3.2", "E", "", "U32", ""},
      {"3.3 stamp",
       Root("Version=\"3.3\"",
            "<cfdi:Complemento><tfd:TimbreFiscalDigital "
            "xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" "
            "Version=\"1.1\" UUID=\"U33\"/></cfdi:Complemento>"),
       "3.3", "", "", "U33", ""},
      {"3.3 with a 4.0 Complemento",
       Root(
           "Version=\"3.3\" xmlns:c4=\"http://www.sat.gob.mx/cfd/4\"",
           "<c4:Complemento><tfd:TimbreFiscalDigital "
           "xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" UUID=\"U\"/></c4:Complemento>"),
       "3.3", "", "", "", ""},
  };
  for (const auto& c : cases) {
    File file;
    file.Xml = c.xml;
    const Error err = file.ValidateCFDI();
    EXPECT_EQ(err.Text(), c.error) << c.what;
    // Checked on failure as well: those rows expect empty strings, so a failed call must not leave
    // half-read values in a new File.
    EXPECT_EQ(file.Version, c.version) << c.what;
    EXPECT_EQ(file.Emisor, c.emisor) << c.what;
    EXPECT_EQ(file.Receptor, c.receptor) << c.what;
    EXPECT_EQ(file.UUID, c.uuid) << c.what;
    if (err) {
      // rfind with position 0 tests for a prefix. "XML syntax error..." matches, while "Archivo
      // XML no es..." has XML at index 8 and so counts as not a CFDI, as does the wrong root
      // element.
      const ErrorCode want =
          c.error.rfind("XML", 0) == 0 ? ErrorCode::kDamagedXml : ErrorCode::kNotCfdi;
      EXPECT_EQ(err.Code(), want) << c.what;
    }
  }
}

// The result follows the order of cuentas, not issuer before receiver: X and Y against {Y, Z, X}
// give {Y, X}. Repeats are kept, so an account that is both issuer and receiver appears twice, and
// so does an account listed twice. An empty RFC matches an empty account.
TEST(GetCfdiOwners, MatchesAccountsInTheirOrder) {
  using V = std::vector<std::string>;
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
