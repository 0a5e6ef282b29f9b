/*
 * Checks how CFDI XML text is turned into records: the full 3.2 and 3.3 records, the smaller 4.0
 * record and the result of identification. A test takes a document from a string literal or from
 * disk, decodes it, and compares the error text and the filled fields with expected values.
 * Several tests run a table of cases, where `what` names the failing case in the output. An empty
 * error text stands for success, so one comparison covers both results. One test decodes the same
 * documents together, separately and for identification, and requires the results to agree. Tests
 * share only constant strings, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/cfdi.h"
#include "reference/cfdi_full.h"
#include "support/temp_folder.h"

// The full decoders' records come first; identification and the names both
// share from the programs' own.
namespace novu::reference {
namespace {

using namespace novu::files;

using novu::testing::ReadAll;

// Held as std::string so that the test documents and the expected messages can be joined with +.
// The XmlName comparisons use the original constants directly.
const std::string kCfdi(kCfdiNamespace);
const std::string kTfd(kTfdNamespace);
const std::string kXsi(kXsiNamespace);

// The path starts at NOVU_SOURCE_DIR, which is set when the test is built, so fixtures are read in
// place from the source tree.
std::string Fixture(const std::string& name) {
  return ReadAll(std::string(NOVU_SOURCE_DIR) + "/tests/data/files/" + name);
}

// A 3.3 document with the usual prefix; `body` goes inside the root.
std::string Doc33(const std::string& body, const std::string& rootAttrs = "") {
  // `rootAttrs` follows the closing quote of Version directly, so a caller must start it with a
  // blank: " Folio=\"7\"" gives Version="3.3" Folio="7". Without the blank the root tag would not
  // be well-formed.
  return "<cfdi:Comprobante xmlns:cfdi=\"" + kCfdi + "\" Version=\"3.3\"" + rootAttrs + ">" + body +
         "</cfdi:Comprobante>";
}
// The version attribute is lower case here and capitalised in Doc33. Attribute names are matched
// by letter case, so this difference decides which family of records sees a version at all.
std::string Doc32(const std::string& body) {
  return "<cfdi:Comprobante xmlns:cfdi=\"" + kCfdi + "\" version=\"3.2\">" + body +
         "</cfdi:Comprobante>";
}

using Checks = std::vector<std::pair<std::string, std::string>>;  // {got, want}

// Uses EXPECT rather than ASSERT, so one run reports every wrong field. The failure shows both
// strings, and as the labelled fixtures store a name such as "DF.calle" as the value, a field
// filled from the wrong attribute shows which one it was taken from.
void ExpectAll(const Checks& checks) {
  for (const auto& [got, want] : checks) EXPECT_EQ(got, want);
}

// Nearly every attribute of the fixture holds its own label, an element abbreviation and the
// attribute name, so two swapped fields cannot compare equal. The exceptions are the version and
// the namespace declarations, which need their real values.
TEST(Decode32, FillsEveryFieldFromItsAttribute) {
  Comprobante32 c;
  // An Error converts to true when it holds a failure, so ASSERT_FALSE means that decoding
  // succeeded. Nothing below is worth checking otherwise.
  ASSERT_FALSE(DecodeComprobante32(Fixture("labelled-32.xml"), c)) << "fixture must decode";
  // These assertions must come before the references taken below: dereferencing an empty optional,
  // or indexing an empty list, is undefined behaviour. ASSERT leaves the test at once, where
  // EXPECT would go on to the dereference.
  ASSERT_TRUE(c.Emisor && c.Emisor->DomicilioFiscal && c.Emisor->RegimenFiscal);
  ASSERT_TRUE(c.Receptor && c.Receptor->Domicilio);
  ASSERT_EQ(c.Conceptos.size(), 1u);
  const Concepto32& k = c.Conceptos[0];
  ASSERT_TRUE(k.InformacionAduanera && k.CuentaPredial);
  ASSERT_TRUE(c.Impuestos);
  ASSERT_EQ(c.Impuestos->Traslados.size(), 1u);
  ASSERT_EQ(c.Impuestos->Retenciones.size(), 1u);
  ASSERT_TRUE(c.Complemento && c.Complemento->TimbreFiscalDigital);
  // Short names for nested records, which also match the label prefixes in the fixture: df for
  // "DF.", d for "D.", t for "T.", while r stands for the "RT." labels, since "R." is the
  // Receptor.
  const auto& df = *c.Emisor->DomicilioFiscal;
  const auto& d = *c.Receptor->Domicilio;
  const auto& t = c.Impuestos->Traslados[0];
  const auto& r = c.Impuestos->Retenciones[0];
  const auto& tfd = *c.Complemento->TimbreFiscalDigital;
  ExpectAll({
      {c.LugarExpedicion, "C.LugarExpedicion"},
      {c.Moneda, "C.Moneda"},
      {c.TipoCambio, "C.TipoCambio"},
      {c.Certificado, "C.certificado"},
      {c.Xmlnscfdi, kCfdi},
      {c.CondicionesDePago, "C.condicionesDePago"},
      {c.Descuento, "C.descuento"},
      {c.Fecha, "C.fecha"},
      {c.Folio, "C.folio"},
      {c.FormaDePago, "C.formaDePago"},
      {c.MetodoDePago, "C.metodoDePago"},
      {c.NoCertificado, "C.noCertificado"},
      {c.XsiSpaceschemaLocation, "C.schemaLocation"},
      {c.Sello, "C.sello"},
      {c.Serie, "C.serie"},
      {c.SubTotal, "C.subTotal"},
      {c.TipoDeComprobante, "C.tipoDeComprobante"},
      {c.Total, "C.total"},
      {c.Version, "3.2"},
      {c.Xmlnsxsi, kXsi},
      // The Addenda's Emisor is inside a skipped element and must not count.
      {c.Emisor->Nombre, "E.nombre"},
      {c.Emisor->Rfc, "E.rfc"},
      {df.Calle, "DF.calle"},
      {df.CodigoPostal, "DF.codigoPostal"},
      {df.Colonia, "DF.colonia"},
      {df.Estado, "DF.estado"},
      {df.Municipio, "DF.municipio"},
      {df.NoExterior, "DF.noExterior"},
      {df.NoInterior, "DF.noInterior"},
      {df.Pais, "DF.pais"},
      {c.Emisor->RegimenFiscal->Regimen, "RF.Regimen"},
      {c.Receptor->Nombre, "R.nombre"},
      {c.Receptor->Rfc, "R.rfc"},
      {d.Calle, "D.calle"},
      {d.CodigoPostal, "D.codigoPostal"},
      {d.Colonia, "D.colonia"},
      {d.Estado, "D.estado"},
      {d.Municipio, "D.municipio"},
      {d.NoExterior, "D.noExterior"},
      {d.Pais, "D.pais"},
      {k.Cantidad, "K.cantidad"},
      {k.Descripcion, "K.descripcion"},
      {k.Importe, "K.importe"},
      {k.NoIdentificacion, "K.noIdentificacion"},
      {k.Unidad, "K.unidad"},
      {k.ValorUnitario, "K.valorUnitario"},
      {k.InformacionAduanera->Numero, "K.IA.numero"},
      {k.CuentaPredial->Numero, "K.CP.numero"},
      {c.Impuestos->TotalImpuestosRetenidos, "I.totalImpuestosRetenidos"},
      {c.Impuestos->TotalImpuestosTrasladados, "I.totalImpuestosTrasladados"},
      {t.Importe, "T.importe"},
      {t.Impuesto, "T.impuesto"},
      {t.Tasa, "T.tasa"},
      {r.Importe, "RT.importe"},
      {r.Impuesto, "RT.impuesto"},
      {r.Tasa, "RT.tasa"},
      {tfd.FechaTimbrado, "TFD.FechaTimbrado"},
      {tfd.UUID, "TFD.UUID"},
      {tfd.NoCertificadoSAT, "TFD.noCertificadoSAT"},
      {tfd.XsiSpaceschemaLocation, "TFD.schemaLocation"},
      {tfd.SelloCFD, "TFD.selloCFD"},
      {tfd.SelloSAT, "TFD.selloSAT"},
      {tfd.Xmlnstfd, kTfd},
      {tfd.Version, "TFD.version"},
  });
  // XMLName holds the namespace URI and the local name, not the prefix written in the file. The
  // stamp is the one element here from the other namespace, so it is compared with kTfdNamespace.
  EXPECT_EQ(c.XMLName, (XmlName{kCfdiNamespace, "Comprobante"}));
  EXPECT_EQ(df.XMLName, (XmlName{kCfdiNamespace, "DomicilioFiscal"}));
  EXPECT_EQ(k.CuentaPredial->XMLName, (XmlName{kCfdiNamespace, "CuentaPredial"}));
  EXPECT_EQ(r.XMLName, (XmlName{kCfdiNamespace, "Retencion"}));
  EXPECT_EQ(tfd.XMLName, (XmlName{kTfdNamespace, "TimbreFiscalDigital"}));
}

// The 3.3 counterpart, with capitalised attributes. Taxes occur at two levels in this family,
// under a Concepto and under the root, and the labels "KT."/"KR." against "T."/"RT." show that
// neither level is filled from the other.
TEST(Decode33, FillsEveryFieldFromItsAttribute) {
  Comprobante33 c;
  ASSERT_FALSE(DecodeComprobante33(Fixture("labelled-33.xml"), c)) << "fixture must decode";
  ASSERT_TRUE(c.Emisor && c.Receptor && c.Impuestos && c.Complemento &&
              c.Complemento->TimbreFiscalDigital);
  ASSERT_EQ(c.Conceptos.size(), 1u);
  const Concepto& k = c.Conceptos[0];
  ASSERT_TRUE(k.Impuestos);
  ASSERT_EQ(k.Impuestos->Traslados.size(), 1u);
  ASSERT_EQ(k.Impuestos->Retenciones.size(), 1u);
  ASSERT_EQ(c.Impuestos->Traslados.size(), 1u);
  ASSERT_EQ(c.Impuestos->Retenciones.size(), 1u);
  // The line item's taxes and the document's taxes hold the same fields, so they are told apart
  // here only by where they hang: kt and kr under the Concepto, t and r under the root.
  const auto& kt = k.Impuestos->Traslados[0];
  const auto& kr = k.Impuestos->Retenciones[0];
  const auto& t = c.Impuestos->Traslados[0];
  const auto& r = c.Impuestos->Retenciones[0];
  const auto& tfd = *c.Complemento->TimbreFiscalDigital;
  ExpectAll({
      {c.Certificado, "C.Certificado"},
      {c.CondicionesDePago, "C.CondicionesDePago"},
      {c.Fecha, "C.Fecha"},
      {c.Folio, "C.Folio"},
      {c.FormaPago, "C.FormaPago"},
      {c.LugarExpedicion, "C.LugarExpedicion"},
      {c.MetodoPago, "C.MetodoPago"},
      {c.Moneda, "C.Moneda"},
      {c.NoCertificado, "C.NoCertificado"},
      {c.Sello, "C.Sello"},
      {c.Serie, "C.Serie"},
      {c.SubTotal, "C.SubTotal"},
      {c.TipoDeComprobante, "C.TipoDeComprobante"},
      {c.Total, "C.Total"},
      {c.Version, "3.3"},
      {c.Xmlnscfdi, kCfdi},
      {c.XsiSpaceschemaLocation, "C.schemaLocation"},
      {c.Xmlnsxsi, kXsi},
      {c.Xmlnspago10, "http://www.sat.gob.mx/Pagos"},
      {c.Xmlnsimplocal, "http://www.sat.gob.mx/implocal"},
      {c.Emisor->Nombre, "E.Nombre"},
      {c.Emisor->RegimenFiscal, "E.RegimenFiscal"},
      {c.Emisor->Rfc, "E.Rfc"},
      {c.Receptor->Nombre, "R.Nombre"},
      {c.Receptor->ResidenciaFiscal, "R.ResidenciaFiscal"},
      {c.Receptor->Rfc, "R.Rfc"},
      {c.Receptor->UsoCFDI, "R.UsoCFDI"},
      {k.Cantidad, "K.Cantidad"},
      {k.ClaveProdServ, "K.ClaveProdServ"},
      {k.ClaveUnidad, "K.ClaveUnidad"},
      {k.Descripcion, "K.Descripcion"},
      {k.Importe, "K.Importe"},
      {k.NoIdentificacion, "K.NoIdentificacion"},
      {k.Unidad, "K.Unidad"},
      {k.ValorUnitario, "K.ValorUnitario"},
      {k.Descuento, "K.Descuento"},
      {k.Impuestos->TotalImpuestosTrasladados, "KI.TotalImpuestosTrasladados"},
      {k.Impuestos->TotalImpuestosRetenidos, "KI.TotalImpuestosRetenidos"},
      {kt.Base, "KT.Base"},
      {kt.Importe, "KT.Importe"},
      {kt.Impuesto, "KT.Impuesto"},
      {kt.TasaOCuota, "KT.TasaOCuota"},
      {kt.TipoFactor, "KT.TipoFactor"},
      {kr.Base, "KR.Base"},
      {kr.Importe, "KR.Importe"},
      {kr.Impuesto, "KR.Impuesto"},
      {kr.TasaOCuota, "KR.TasaOCuota"},
      {kr.TipoFactor, "KR.TipoFactor"},
      {c.Impuestos->TotalImpuestosTrasladados, "I.TotalImpuestosTrasladados"},
      {c.Impuestos->TotalImpuestosRetenidos, "I.TotalImpuestosRetenidos"},
      {t.Base, "T.Base"},
      {t.Importe, "T.Importe"},
      {t.Impuesto, "T.Impuesto"},
      {t.TasaOCuota, "T.TasaOCuota"},
      {t.TipoFactor, "T.TipoFactor"},
      {r.Base, "RT.Base"},
      {r.Importe, "RT.Importe"},
      {r.Impuesto, "RT.Impuesto"},
      {r.TasaOCuota, "RT.TasaOCuota"},
      {r.TipoFactor, "RT.TipoFactor"},
      {tfd.FechaTimbrado, "TFD.FechaTimbrado"},
      {tfd.NoCertificadoSAT, "TFD.NoCertificadoSAT"},
      {tfd.RfcProvCertif, "TFD.RfcProvCertif"},
      {tfd.SelloCFD, "TFD.SelloCFD"},
      {tfd.SelloSAT, "TFD.SelloSAT"},
      {tfd.UUID, "TFD.UUID"},
      {tfd.Version, "TFD.Version"},
      {tfd.XsiSpaceschemaLocation, "TFD.schemaLocation"},
      {tfd.Xmlnstfd, kTfd},
      {tfd.Xmlnsxsi, kXsi},
  });
  // The Impuestos inside a Concepto has the same qualified name as the one under the root. Its
  // place in the tree, not its name, decides which record it fills.
  EXPECT_EQ(k.Impuestos->XMLName, (XmlName{kCfdiNamespace, "Impuestos"}));
  EXPECT_EQ(kt.XMLName, (XmlName{kCfdiNamespace, "Traslado"}));
  EXPECT_EQ(c.Receptor->XMLName, (XmlName{kCfdiNamespace, "Receptor"}));
  EXPECT_EQ(tfd.XMLName, (XmlName{kTfdNamespace, "TimbreFiscalDigital"}));
}

// The 4.0 records hold what identification reads, from a root in the 4.0
// namespace only; the bounds of the 3.x decoding hold for them alike.
TEST(Decode40, ReadsOnlyFromTheVersion4Namespace) {
  // Written out rather than taken from a program constant, so a change of that constant would show
  // up as a failing case.
  const std::string k4 = "http://www.sat.gob.mx/cfd/4";
  // 200000 nested elements, 3 characters for each opening tag and 4 for each closing one,
  // 1,400,000 in all. A decoder that called itself once for each level would risk running out of
  // stack here.
  const std::string deep = [] {
    std::string d;
    for (int i = 0; i < 200000; ++i) d += "<a>";
    for (int i = 0; i < 200000; ++i) d += "</a>";
    return d;
  }();
  // An empty `emisor` or `uuid` stands for an absent element as well as an empty attribute. The
  // root's namespace decides and not its Version: "9" in the 4.0 namespace is decoded, while "4.0"
  // in the 3.x namespace is an error.
  const struct {
    const char* what;
    std::string xml;
    std::string error;
    std::string version, emisor, uuid;
  } cases[] = {
      {"stamped",
       "<c:Comprobante xmlns:c=\"" + k4 +
           "\" Version=\"4.0\" Total=\"1\"><c:Emisor Rfc=\"E\" "
           "Nombre=\"N\"/><c:Complemento><t:TimbreFiscalDigital xmlns:t=\"" +
           kTfd + "\" UUID=\"U\"/></c:Complemento></c:Comprobante>",
       "", "4.0", "E", "U"},
      {"another version is still decoded",
       "<Comprobante xmlns=\"" + k4 + "\" Version=\"9\"><Emisor Rfc=\"E\"/></Comprobante>", "", "9",
       "E", ""},
      {"a version 3 root", "<cfdi:Comprobante xmlns:cfdi=\"" + kCfdi + "\" Version=\"4.0\"/>",
       "expected element <Comprobante> in name space " + k4 + " but have " + kCfdi, "", "", ""},
      {"no namespace", "<Comprobante Version=\"4.0\"/>",
       "expected element <Comprobante> in name space " + k4 + " but have no name space", "", "",
       ""},
      {"deep Addenda passed over",
       "<c:Comprobante xmlns:c=\"" + k4 + "\" Version=\"4.0\"><c:Addenda>" + deep +
           "</c:Addenda><c:Emisor Rfc=\"A\"/></c:Comprobante>",
       "", "4.0", "A", ""},
      {"entity declared",
       "<!DOCTYPE r [ <!ENTITY x \"y\"> ]><c:Comprobante xmlns:c=\"" + k4 + "\" Version=\"4.0\"/>",
       "xml: entity \"x\" declared on line 1; entity declarations are not supported", "", "", ""},
  };
  for (const auto& c : cases) {
    // A fresh record for each case, so nothing from an earlier document can satisfy the checks
    // below.
    Comprobante40 r;
    EXPECT_EQ(DecodeComprobante40(c.xml, r).Text(), c.error) << c.what;
    EXPECT_EQ(r.Version, c.version) << c.what;
    EXPECT_EQ(r.Emisor ? r.Emisor->Rfc : "", c.emisor) << c.what;
    // Complemento must be tested before the stamp inside it is reached; either one may be absent,
    // and both cases then read as an empty UUID.
    EXPECT_EQ(r.Complemento && r.Complemento->TimbreFiscalDigital
                  ? r.Complemento->TimbreFiscalDigital->UUID
                  : "",
              c.uuid)
        << c.what;
    // After a failure the whole record must equal a default one, which also covers the fields that
    // the comparisons above do not look at.
    if (!c.error.empty()) {
      EXPECT_EQ(r, Comprobante40{}) << c.what;
    }
  }
}

// Which failures the decoding reports, and with which exact text.
TEST(Decode, ErrorTexts) {
  // The namespace declaration alone, for the cases that write their own root tag, since Doc32 and
  // Doc33 build only complete documents with a fixed version.
  const std::string cfdi = "xmlns:cfdi=\"" + kCfdi + "\"";
  const struct {
    const char* what;
    std::string xml;
    std::string error;
  } cases[] = {
      {"other root", "<Retenciones/>",
       "expected element type <Comprobante> but have <Retenciones>"},
      {"prefixed other root", "<retenciones:Retenciones xmlns:retenciones=\"urn:r\"/>",
       "expected element type <Comprobante> but have <Retenciones>"},
      {"name tested before namespace", "<x:Factura xmlns:x=\"urn:x\"/>",
       "expected element type <Comprobante> but have <Factura>"},
      {"undeclared prefix", "<cfdi:Comprobante version=\"3.2\"/>",
       "expected element <Comprobante> in name space " + kCfdi + " but have cfdi"},
      {"no namespace", "<Comprobante Version=\"3.3\"/>",
       "expected element <Comprobante> in name space " + kCfdi + " but have no name space"},
      {"4.0 namespace",
       "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\" Version=\"4.0\"/>",
       "expected element <Comprobante> in name space " + kCfdi +
           " but have http://www.sat.gob.mx/cfd/4"},
      {"root tested before the rest is read",
       "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\"><broken></cfdi:Comprobante>",
       "expected element <Comprobante> in name space " + kCfdi +
           " but have http://www.sat.gob.mx/cfd/4"},
      {"empty text", "", "EOF"},
      {"blanks only", " \n\t\n", "EOF"},
      {"declaration and comment only", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n", "EOF"},
      {"ends inside the root",
       "<cfdi:Comprobante " + cfdi + " Version=\"3.3\">\n<cfdi:Emisor Rfc=\"A\"/>\n",
       "XML syntax error on line 3: unexpected EOF"},
      {"ends inside a tag", "<cfdi:Comprobante " + cfdi + ">\n<cfdi:Emisor Rf",
       "XML syntax error on line 2: unexpected EOF"},
      {"mismatched tag",
       "<cfdi:Comprobante " + cfdi + ">\n\n<cfdi:Emisor></cfdi:Receptor></cfdi:Comprobante>",
       "XML syntax error on line 3: mismatched tag"},
      {"bad token inside a skipped element",
       "<cfdi:Comprobante " + cfdi + ">\n<cfdi:Addenda><a b=1/></cfdi:Addenda></cfdi:Comprobante>",
       "XML syntax error on line 2: not well-formed (invalid token)"},
      {"XML 1.1", "<?xml version=\"1.1\"?><cfdi:Comprobante " + cfdi + "/>",
       "xml: unsupported version \"1.1\"; only version 1.0 is supported"},
      {"Latin-1",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><cfdi:Comprobante " + cfdi +
           " Version=\"3.3\"/>",
       "xml: encoding \"ISO-8859-1\" declared but only UTF-8 is supported"},
      {"UTF-8 without the dash",
       "<?xml version=\"1.0\" encoding=\"UTF8\"?><cfdi:Comprobante " + cfdi + "/>",
       "xml: encoding \"UTF8\" declared but only UTF-8 is supported"},
      {"plain text", "hello", "EOF"},
      {"text and a comment over lines", "hello\n<!-- <no element here -->\nbye\n", "EOF"},
      {"text before the root", "hello <cfdi:Comprobante " + cfdi + " Version=\"3.3\"/>",
       "XML syntax error on line 1: syntax error"},
      // The declaration after a lead-in is still tested, and lines count from the file's first.
      {"Latin-1 after a blank line",
       "\n<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><cfdi:Comprobante " + cfdi + "/>",
       "xml: encoding \"ISO-8859-1\" declared but only UTF-8 is supported"},
      {"XML 1.1 after a comment",
       "<!-- a -->\n<?xml version=\"1.1\"?>\n<cfdi:Comprobante " + cfdi + "/>",
       "xml: unsupported version \"1.1\"; only version 1.0 is supported"},
      {"malformed declaration after blank lines",
       "\n\n<?xml version=\"1.0\" what?>\n<cfdi:Comprobante " + cfdi + "/>",
       "XML syntax error on line 3: XML declaration not well-formed"},
      {"fault after a lead-in",
       "\r\n  \n<?xml version=\"1.0\"\n?>\n<cfdi:Comprobante " + cfdi +
           ">\n<cfdi:Emisor></cfdi:Receptor></cfdi:Comprobante>",
       "XML syntax error on line 6: mismatched tag"},
  };
  for (const auto& c : cases) {
    Comprobante32 c32;
    Comprobante33 c33;
    // Both families must give the same text for the same input, because the checks on the root and
    // on the XML do not depend on which record is being filled.
    EXPECT_EQ(DecodeComprobante32(c.xml, c32).Text(), c.error) << c.what;
    EXPECT_EQ(DecodeComprobante33(c.xml, c33).Text(), c.error) << c.what;
    // In "ends inside the root" a version and an Emisor come before the point where the text
    // breaks off. Comparing with a default record shows that such partial content is not handed to
    // the caller.
    EXPECT_EQ(c32, Comprobante32{}) << c.what << ": a failed decoding leaves no record";
  }
}

// A text without any element is told apart from a text that breaks off, by
// its outcome and not only by its text; the family comes only from a decoded root.
TEST(Decode, OutcomeAndFamily) {
  const std::string cfdi = "xmlns:cfdi=\"" + kCfdi + "\"";
  // A decoded root can still have no family. The version must be in the attribute belonging to
  // that family: version="3.3" is decoded, but gives 3.2 records a wrong value and 3.3 records
  // none, so the family stays kNone. Likewise "4.0" counts only in the 4.0 namespace.
  const struct {
    const char* what;
    std::string xml;
    Outcome outcome;
    Family family;
    std::string error;
  } cases[] = {
      {"empty text", "", Outcome::kNoElement, Family::kNone, "EOF"},
      {"comment and text", "hello\n<!-- <x> -->\n", Outcome::kNoElement, Family::kNone, "EOF"},
      {"the word itself", "EOF", Outcome::kNoElement, Family::kNone, "EOF"},
      {"root never closed", "<cfdi:Comprobante " + cfdi + " Version=\"3.3\">", Outcome::kFault,
       Family::kNone, "XML syntax error on line 1: unexpected EOF"},
      {"other root", "<Retenciones/>", Outcome::kFault, Family::kNone,
       "expected element type <Comprobante> but have <Retenciones>"},
      {"3.2", Doc32("<cfdi:Emisor rfc=\"E\"/>"), Outcome::kDecoded, Family::k32, ""},
      {"3.3", Doc33("<cfdi:Emisor Rfc=\"E\"/>"), Outcome::kDecoded, Family::k33, ""},
      {"3.3 in the 3.2 attribute", "<cfdi:Comprobante " + cfdi + " version=\"3.3\"/>",
       Outcome::kDecoded, Family::kNone, ""},
      {"4.0 in the 3.x namespace", "<cfdi:Comprobante " + cfdi + " Version=\"4.0\"/>",
       Outcome::kDecoded, Family::kNone, ""},
  };
  for (const auto& c : cases) {
    Identified id;
    EXPECT_EQ(DecodeForIdentification(c.xml, id).Text(), c.error) << c.what;
    // The outcome is compared as well as the text because a document may itself consist of the
    // word "EOF"; callers can rely on the enum without matching messages.
    EXPECT_EQ(id.outcome, c.outcome) << c.what;
    EXPECT_EQ(id.family, c.family) << c.what;
  }
}

TEST(Decode, PassesOverWhatSurroundsTheRoot) {
  // Left without its closing tag, so that each case can add content inside the root before closing
  // it, or text after it.
  const std::string root =
      "<cfdi:Comprobante xmlns:cfdi=\"" + kCfdi + "\" Version=\"3.3\"><cfdi:Emisor Rfc=\"A\"/>";
  // Decoding ends at the root's closing tag, so neither "<<< &&& </nope>" nor a second root after
  // it is an error. Before the root, blanks, comments, a byte-order mark, a DOCTYPE and processing
  // instructions are allowed, even where they come ahead of the XML declaration.
  const struct {
    const char* what;
    std::string xml;
  } cases[] = {
      {"no declaration", root + "</cfdi:Comprobante>"},
      {"lower-case encoding",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + root + "</cfdi:Comprobante>"},
      {"mixed-case encoding",
       "<?xml version='1.0' encoding='Utf-8' standalone='yes'?>" + root + "</cfdi:Comprobante>"},
      {"byte-order mark",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + root + "</cfdi:Comprobante>"},
      {"prolog", "<?xml version=\"1.0\"?>\n<!DOCTYPE Comprobante>\n<!-- c -->\n<?pi x?>\n" + root +
                     "</cfdi:Comprobante>"},
      {"malformed text after the root", root + "</cfdi:Comprobante>\n<<< &&& </nope>"},
      {"a second root", root + "</cfdi:Comprobante><cfdi:Comprobante/>"},
      {"text content", root + "some text &amp; more<![CDATA[ <x> ]]></cfdi:Comprobante>"},
      {"blank line before the declaration",
       "\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + root + "</cfdi:Comprobante>"},
      {"blanks before the declaration",
       "  \t<?xml version=\"1.0\"?>\n" + root + "</cfdi:Comprobante>"},
      {"comment before the declaration",
       "<!-- generated -->\r\n<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n" + root +
           "</cfdi:Comprobante>"},
      {"byte-order mark and a blank line",
       "\xEF\xBB\xBF\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + root + "</cfdi:Comprobante>"},
  };
  for (const auto& c : cases) {
    Comprobante33 c33;
    const Error err = DecodeComprobante33(c.xml, c33);
    EXPECT_FALSE(err) << c.what << ": " << err.Text();
    // ASSERT guards the dereference on the next line. It also ends the whole test, so the cases
    // after a failing one are not run.
    ASSERT_TRUE(c33.Emisor) << c.what;
    EXPECT_EQ(c33.Emisor->Rfc, "A") << c.what;
  }
}

// Which Emisor the 3.3 record picks up, under different namespace bindings.
TEST(Decode, NamespaceScoping) {
  const std::string other = "urn:other";
  // An element belongs to the record when its resolved namespace and its parent both match; the
  // prefix itself is irrelevant. A binding lasts as long as the element that declares it: after
  // the rebound Addenda closes, cfdi means the CFDI namespace again and the Emisor with "B" is
  // found. Bindings must therefore be tracked inside skipped elements too.
  const struct {
    const char* what;
    std::string xml;
    std::optional<std::string> rfc;  // nullopt: no Emisor
  } cases[] = {
      {"default namespace",
       "<Comprobante xmlns=\"" + kCfdi + "\" Version=\"3.3\"><Emisor Rfc=\"A\"/></Comprobante>",
       "A"},
      {"any prefix bound to the namespace",
       Doc33("<x:Emisor xmlns:x=\"" + kCfdi + "\" Rfc=\"A\"/>"), "A"},
      {"prefix rebound on the child",
       Doc33("<cfdi:Emisor xmlns:cfdi=\"" + other + "\" Rfc=\"A\"/>"), std::nullopt},
      {"rebinding ends with its element",
       Doc33("<cfdi:Addenda xmlns:cfdi=\"" + other + "\"/><cfdi:Emisor Rfc=\"B\"/>"), "B"},
      {"rebinding inside a skipped element",
       Doc33("<cfdi:Addenda><y xmlns:cfdi=\"" + other +
             "\"/></cfdi:Addenda><cfdi:Emisor Rfc=\"B\"/>"),
       "B"},
      {"unprefixed child, no default namespace", Doc33("<Emisor Rfc=\"A\"/>"), std::nullopt},
      {"default namespace undeclared",
       "<Comprobante xmlns=\"" + kCfdi +
           "\" Version=\"3.3\"><Emisor xmlns=\"\" Rfc=\"A\"/></Comprobante>",
       std::nullopt},
      {"undeclared prefix on the child", Doc33("<foo:Emisor Rfc=\"A\"/>"), std::nullopt},
      {"child of another element", Doc33("<cfdi:Otro><cfdi:Emisor Rfc=\"A\"/></cfdi:Otro>"),
       std::nullopt},
  };
  for (const auto& c : cases) {
    Comprobante33 c33;
    const Error err = DecodeComprobante33(c.xml, c33);
    ASSERT_FALSE(err) << c.what << ": " << err.Text();
    // Presence is compared first, so that an absent Emisor is told apart from one with an empty
    // Rfc, and so that the dereference below has a value.
    ASSERT_EQ(c33.Emisor.has_value(), c.rfc.has_value()) << c.what;
    if (c.rfc) {
      EXPECT_EQ(c33.Emisor->Rfc, *c.rfc) << c.what;
    }
  }
}

TEST(Decode, AttributeMatching) {
  // Names are matched by exact letter case and by local name, whatever the prefix. Values arrive
  // with references resolved: "E&amp;&#209;831019M53" becomes E, &, the two UTF-8 bytes C3 91,
  // then the digits. The expected literal is split after \x91 because a hex escape would otherwise
  // take in the digits that follow.
  const struct {
    const char* what;
    std::string emisorAttrs;
    std::string rfc;
  } cases[] = {
      {"other letter case", "RFC=\"AAA010101AAA\"", ""},
      {"any prefix", "x:Rfc=\"AAA010101AAA\"", "AAA010101AAA"},
      {"blanks kept", "Rfc=\" AAA010101AAA \"", " AAA010101AAA "},
      {"entity and character references", "Rfc=\"E&amp;&#209;831019M53\"",
       "E&\xC3\x91"
       "831019M53"},
      {"character reference for a line feed", "Rfc=\"A&#10;B\"", "A\nB"},
      {"later of two with one local name", "a:Rfc=\"FIRST\" b:Rfc=\"SECOND\"", "SECOND"},
  };
  for (const auto& c : cases) {
    Comprobante33 c33;
    ASSERT_FALSE(DecodeComprobante33(Doc33("<cfdi:Emisor " + c.emisorAttrs + "/>"), c33)) << c.what;
    ASSERT_TRUE(c33.Emisor) << c.what;
    EXPECT_EQ(c33.Emisor->Rfc, c.rfc) << c.what;
  }
  // The same capitalised attribute that fills the 3.3 record must leave the 3.2 one empty,
  // although the Emisor element itself is still recognised.
  Comprobante32 c32;
  ASSERT_FALSE(DecodeComprobante32(Doc32("<cfdi:Emisor Rfc=\"AAA010101AAA\"/>"), c32));
  ASSERT_TRUE(c32.Emisor);
  EXPECT_EQ(c32.Emisor->Rfc, "") << "the 3.2 attribute is rfc";
}

TEST(Decode, SchemaLocationOnlyInTheSchemaInstanceNamespace) {
  // Unlike Rfc, which is accepted under any prefix, schemaLocation counts only when its prefix
  // resolves to the schema-instance URI. So "s" bound to that URI works, while "xsi" bound to
  // another does not. Each entry starts with a blank, as Doc33 needs.
  const struct {
    std::string attrs;
    std::string want;
  } cases[] = {
      {" xmlns:xsi=\"" + kXsi + "\" xsi:schemaLocation=\"L\"", "L"},
      {" xmlns:s=\"" + kXsi + "\" s:schemaLocation=\"L\"", "L"},
      {" schemaLocation=\"L\"", ""},
      {" xsi:schemaLocation=\"L\"", ""},  // xsi undeclared: a namespace named "xsi"
      {" xmlns:xsi=\"urn:not-xsi\" xsi:schemaLocation=\"L\"", ""},
  };
  for (const auto& c : cases) {
    Comprobante33 c33;
    ASSERT_FALSE(DecodeComprobante33(Doc33("", c.attrs), c33)) << c.attrs;
    EXPECT_EQ(c33.XsiSpaceschemaLocation, c.want) << c.attrs;
  }
}

TEST(Decode, DeclarationFieldsTakeOnlyThatElementsDeclarations) {
  // Here tfd is declared on the root and xsi on the Complemento, so both are in scope at the stamp
  // but neither is written on it.
  const std::string xml =
      "<cfdi:Comprobante xmlns:cfdi=\"" + kCfdi + "\" xmlns:tfd=\"" + kTfd +
      "\" Version=\"3.3\"><cfdi:Complemento xmlns:xsi=\"" + kXsi +
      "\"><tfd:TimbreFiscalDigital UUID=\"U\"/></cfdi:Complemento></cfdi:Comprobante>";
  Comprobante33 c33;
  ASSERT_FALSE(DecodeComprobante33(xml, c33));
  ASSERT_TRUE(c33.Complemento && c33.Complemento->TimbreFiscalDigital);
  const TimbreFiscalDigital& tfd = *c33.Complemento->TimbreFiscalDigital;
  EXPECT_EQ(tfd.UUID, "U");
  // The stamp is still found through the inherited binding, yet its declaration fields stay empty:
  // they record what is written on that element, not what is in scope there. The root's Xmlnsxsi
  // is empty for the same reason, as its child declares xsi.
  EXPECT_EQ(tfd.Xmlnstfd, "") << "declared on the root, not on the stamp";
  EXPECT_EQ(tfd.Xmlnsxsi, "");
  EXPECT_EQ(c33.Xmlnscfdi, kCfdi);
  EXPECT_EQ(c33.Xmlnsxsi, "");
}

TEST(Decode, RepeatedElementsMergeAndListsCollectAcrossWrappers) {
  // Each Concepto tests one rule: "1" to "4" are in the right namespace inside a right wrapper,
  // while the other three stand outside a wrapper, in another namespace, or in a wrapper of
  // another namespace.
  const std::string xml = Doc33(
      "<cfdi:Emisor Rfc=\"A\" Nombre=\"first\"/>"
      "<cfdi:Conceptos><cfdi:Concepto Descripcion=\"1\"/><cfdi:Concepto "
      "Descripcion=\"2\"/></cfdi:Conceptos>"
      "<cfdi:Concepto Descripcion=\"outside any wrapper\"/>"
      "<cfdi:Emisor Nombre=\"second\"/>"
      "<cfdi:Conceptos><cfdi:Concepto Descripcion=\"3\"/><x:Concepto xmlns:x=\"urn:x\" "
      "Descripcion=\"other ns\"/>"
      "<cfdi:Concepto Descripcion=\"4\"/></cfdi:Conceptos>"
      "<x:Conceptos xmlns:x=\"urn:x\"><cfdi:Concepto Descripcion=\"wrapper in other "
      "ns\"/></x:Conceptos>"
      "<cfdi:Impuestos TotalImpuestosTrasladados=\"10\"><cfdi:Traslados><cfdi:Traslado "
      "Importe=\"a\"/>"
      "</cfdi:Traslados></cfdi:Impuestos>"
      "<cfdi:Impuestos TotalImpuestosRetenidos=\"5\"><cfdi:Traslados><cfdi:Traslado Importe=\"b\"/>"
      "</cfdi:Traslados></cfdi:Impuestos>");
  Comprobante33 c;
  ASSERT_FALSE(DecodeComprobante33(xml, c));
  ASSERT_TRUE(c.Emisor);
  // The second Emisor has no Rfc, so "A" from the first must survive, while Nombre is given twice
  // and the later value wins.
  EXPECT_EQ(c.Emisor->Rfc, "A");
  EXPECT_EQ(c.Emisor->Nombre, "second");
  std::vector<std::string> conceptos;
  for (const Concepto& k : c.Conceptos) conceptos.push_back(k.Descripcion);
  // Both wrappers feed one list in document order, so the second Conceptos adds to the first and
  // does not replace it.
  EXPECT_EQ(conceptos, (std::vector<std::string>{"1", "2", "3", "4"}));
  ASSERT_TRUE(c.Impuestos);
  EXPECT_EQ(c.Impuestos->TotalImpuestosTrasladados, "10");
  EXPECT_EQ(c.Impuestos->TotalImpuestosRetenidos, "5");
  // The two Impuestos merge into one record: each supplies one of the totals, and their Traslados
  // are joined as "a" and then "b".
  ASSERT_EQ(c.Impuestos->Traslados.size(), 2u);
  EXPECT_EQ(c.Impuestos->Traslados[1].Importe, "b");

  // Merging also reaches nested records: one DomicilioFiscal keeps calle from the first Emisor and
  // gains pais from the second.
  Comprobante32 c32;
  ASSERT_FALSE(DecodeComprobante32(
      Doc32("<cfdi:Emisor rfc=\"A\"><cfdi:DomicilioFiscal calle=\"C\"/></cfdi:Emisor>"
            "<cfdi:Emisor><cfdi:DomicilioFiscal pais=\"P\"/></cfdi:Emisor>"),
      c32));
  ASSERT_TRUE(c32.Emisor && c32.Emisor->DomicilioFiscal);
  EXPECT_EQ(c32.Emisor->Rfc, "A");
  EXPECT_EQ(c32.Emisor->DomicilioFiscal->Calle, "C");
  EXPECT_EQ(c32.Emisor->DomicilioFiscal->Pais, "P");
}

// Returns {name, content} pairs. The corpus folder is optional, but the two fixtures and the mixed
// document are always added, so the caller has at least three documents. Directory order is
// unspecified, so callers must not depend on it.
std::vector<std::pair<std::string, std::string>> Documents() {
  std::vector<std::pair<std::string, std::string>> docs;
  const std::filesystem::path dir = std::filesystem::path(NOVU_CORPUS_DIR) / "files";
  if (std::filesystem::is_directory(dir)) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      if (e.path().extension() == ".xml")
        docs.emplace_back(novu::testing::Utf8Of(e.path().filename()),
                          ReadAll(novu::testing::Utf8Of(e.path())));
    }
  }
  // The fixtures come after the corpus files and are read through Fixture, so they take part even
  // where no corpus is found.
  docs.emplace_back("labelled-32.xml", Fixture("labelled-32.xml"));
  docs.emplace_back("labelled-33.xml", Fixture("labelled-33.xml"));
  // A document that both families fill: 3.2 and 3.3 attributes side by side.
  docs.emplace_back("mixed",
                    "<cfdi:Comprobante xmlns:cfdi=\"" + kCfdi +
                        "\" version=\"3.2\" Version=\"3.3\"><cfdi:Emisor rfc=\"a\" Rfc=\"B\">"
                        "<cfdi:RegimenFiscal Regimen=\"r\"/></cfdi:Emisor><cfdi:Conceptos>"
                        "<cfdi:Concepto cantidad=\"1\" Cantidad=\"2\"><cfdi:Impuestos/>"
                        "<cfdi:CuentaPredial numero=\"9\"/></cfdi:Concepto></cfdi:Conceptos>"
                        "</cfdi:Comprobante>");
  return docs;
}

// What the 3.x decodings say of a root in the 4.0 namespace.
const std::string kIn4Namespace = "expected element <Comprobante> in name space " + kCfdi +
                                  " but have http://www.sat.gob.mx/cfd/4";

// `id` is a record built for identification and `full` the complete record of the same family.
// Being a template, it serves the 3.2, 3.3 and 4.0 pairs without their types being related.
template <class I, class C>
void ExpectIdentifiedLike(const I& id, const C& full, const std::string& name) {
  EXPECT_EQ(id.Version, full.Version) << name;
  // Presence is compared on its own because the Rfc comparison below gives "" both for an absent
  // Emisor and for one without an Rfc.
  EXPECT_EQ(id.Emisor.has_value(), full.Emisor.has_value()) << name;
  EXPECT_EQ(id.Emisor ? id.Emisor->Rfc : "", full.Emisor ? full.Emisor->Rfc : "") << name;
  EXPECT_EQ(id.Receptor ? id.Receptor->Rfc : "", full.Receptor ? full.Receptor->Rfc : "") << name;
  // Line items are never built: the records have no place for them.
  static_assert(!requires { id.Conceptos; });
}

// One pass filling both families gives what two separate decodings give.
TEST(Decode, OnePassEqualsSeparateDecodings) {
  // Counts of documents that decoded in the 3.x and in the 4.0 namespace. Two failed decodings
  // agree trivially, so the counts show that real records were compared.
  int decoded = 0;
  int decoded4 = 0;
  for (const auto& [name, xml] : Documents()) {
    // Separate records for the joint and the single decodings, so that neither result can hide
    // behind the other.
    Comprobante32 both32, only32;
    Comprobante33 both33, only33;
    const Error both = DecodeComprobantes(xml, &both32, &both33);
    const Error e32 = DecodeComprobante32(xml, only32);
    const Error e33 = DecodeComprobante33(xml, only33);
    // One joint error stands for both families, so it has to equal the error of each separate
    // decoding.
    EXPECT_EQ(both.Text(), e32.Text()) << name;
    EXPECT_EQ(both.Text(), e33.Text()) << name;
    EXPECT_EQ(both32, only32) << name;
    EXPECT_EQ(both33, only33) << name;

    // Identification builds only what it reads, and agrees on that with the
    // full decoding of the family of the root's namespace.
    Comprobante40 only40;
    const Error e40 = DecodeComprobante40(xml, only40);
    // The 3.x decoders refuse a 4.0 root with this exact text, which is how the test recognises
    // one. For such a document identification must report what the 4.0 decoder reports, and for
    // any other what the 3.x decoders report.
    const bool root4 = both.Text() == kIn4Namespace;
    Identified id;
    EXPECT_EQ(DecodeForIdentification(xml, id).Text(), root4 ? e40.Text() : both.Text()) << name;
    // The full record to compare with depends on the family found. A document without a family is
    // checked by its error text alone.
    if (id.family == Family::k32) ExpectIdentifiedLike(id.c32, only32, name);
    if (id.family == Family::k33) ExpectIdentifiedLike(id.c33, only33, name);
    if (id.family == Family::k40) {
      ExpectIdentifiedLike(id.c40, only40, name);
      // The 4.0 record holds nothing beyond what identification reads, so here the whole records
      // can be compared.
      EXPECT_EQ(id.c40, only40) << name;
    }
    // Not every 4.0 root decodes, since a fault further inside gives an error; only successes are
    // counted.
    if (root4 && !e40) ++decoded4;
    if (!both) ++decoded;
  }
  // The two fixtures and the mixed document must always decode, which makes three even without a
  // corpus.
  EXPECT_GE(decoded, 3);
  // The sample corpus holds 4.0 documents; a clone without it has none.
  if (std::filesystem::is_directory(NOVU_CORPUS_DIR)) {
    EXPECT_GT(decoded4, 0);
  }
}

// Attributes that a DTD default would add are not in the file, and do not
// count; values keep what the file holds.
TEST(Decode, OnlyAttributesWrittenOnTheElementCount) {
  // Each default would change a result if it were applied: version "3.2" would fill the 3.2
  // record, Rfc would read "DEFAULT", and the xmlns:cfdi default would move the Emisor into
  // "urn:other". An attribute list is accepted in a DOCTYPE, unlike an entity declaration.
  const std::string dtd =
      "<!DOCTYPE cfdi:Comprobante [\n"
      "<!ATTLIST cfdi:Comprobante version CDATA \"3.2\" Folio CDATA \"F-default\">\n"
      "<!ATTLIST cfdi:Emisor Rfc CDATA \"DEFAULT\" xmlns:cfdi CDATA \"urn:other\">\n"
      "]>\n";
  Comprobante32 c32;
  Comprobante33 c33;
  const std::string xml =
      dtd + Doc33("<cfdi:Emisor Nombre=\"N\"/><cfdi:Receptor Rfc=\"R\"/>", " Folio=\" 7 \"");
  // One pass fills both records, so the defaulted lower-case version can be looked for in c32
  // while c33 holds the version that is written.
  ASSERT_FALSE(DecodeComprobantes(xml, &c32, &c33));
  EXPECT_EQ(c32.Version, "");
  EXPECT_EQ(c33.Version, "3.3");
  // The written value replaces the default "F-default" and keeps its blanks.
  EXPECT_EQ(c33.Folio, " 7 ");
  ASSERT_TRUE(c33.Emisor)
      << "a defaulted xmlns:cfdi must not move the element out of the namespace";
  EXPECT_EQ(c33.Emisor->Rfc, "");
  ASSERT_TRUE(c33.Receptor);
  EXPECT_EQ(c33.Receptor->Rfc, "R");
}

// Text saved as UTF-16 is not UTF-8 XML, whatever its declaration says, and
// must never be identified (and so uploaded as raw UTF-16 bytes).
TEST(Decode, Utf16TextIsASyntaxError) {
  const std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Doc33("<cfdi:Emisor Rfc=\"A\"/>");
  // Spreads each byte over two by adding a zero byte after it, or before it for big-endian. This
  // gives correct UTF-16 only because `doc` is plain ASCII: '<' becomes 3C 00 or 00 3C.
  const auto widen = [&](bool bigEndian) {
    std::string out;
    for (const char c : doc) {
      if (bigEndian) out.push_back('\0');
      out.push_back(c);
      if (!bigEndian) out.push_back('\0');
    }
    return out;
  };
  const struct {
    const char* what;
    std::string xml;
  } cases[] = {
      {"little-endian with mark", "\xFF\xFE" + widen(false)},
      {"big-endian with mark", "\xFE\xFF" + widen(true)},
      {"little-endian without mark", widen(false)},
      {"big-endian without mark", widen(true)},
      {"little-endian after a blank line", widen(false).insert(0, std::string("\n\0", 2))},
  };
  for (const auto& c : cases) {
    Identified id;
    EXPECT_EQ(DecodeForIdentification(c.xml, id).Text(),
              "XML syntax error on line 1: not UTF-8 text (UTF-16 or binary)")
        << c.what;
    EXPECT_EQ(id.family, Family::kNone) << c.what;
  }
}

TEST(Decode, HostileInputStaysBounded) {
  // The depth is far beyond that of a real invoice, and must cost neither a stack frame for each
  // level nor a failure when the element is skipped.
  const int depth = 200000;
  std::string deep;
  for (int i = 0; i < depth; ++i) deep += "<a>";
  // Two forms are needed: `deepClosed` is well-formed and must be skipped, while `deep` never
  // closes its elements and must end in an error.
  std::string deepClosed = deep;
  for (int i = 0; i < depth; ++i) deepClosed += "</a>";

  Comprobante33 c;
  // The Emisor stands after the deep element, so finding "A" shows that skipping stopped at the
  // right closing tag.
  ASSERT_FALSE(DecodeComprobante33(
      Doc33("<cfdi:Addenda>" + deepClosed + "</cfdi:Addenda><cfdi:Emisor Rfc=\"A\"/>"), c));
  ASSERT_TRUE(c.Emisor);
  EXPECT_EQ(c.Emisor->Rfc, "A");
  // rfind with position 0 can match only at the start of the text, so a result of 0 means that the
  // message begins with this prefix. The rest of the message is not fixed by this test.
  EXPECT_EQ(DecodeComprobante33(Doc33("<cfdi:Addenda>" + deep), c)
                .Text()
                .rfind("XML syntax error on line 1: ", 0),
            0u);

  // 16 << 20 is 16,777,216 characters in one attribute. The size check below shows that a long
  // value is neither refused nor cut.
  const std::string huge(16 << 20, 'N');
  ASSERT_FALSE(DecodeComprobante33(Doc33("<cfdi:Emisor Nombre=\"" + huge + "\" Rfc=\"A\"/>"), c));
  ASSERT_TRUE(c.Emisor);
  EXPECT_EQ(c.Emisor->Nombre.size(), huge.size());

  const std::string bomb =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n <!ENTITY a "
      "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
      " <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n <!ENTITY c "
      "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
      " <!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n <!ENTITY e "
      "\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n]>\n";
  const std::string useBomb = Doc33("<cfdi:Emisor Nombre=\"&e;&e;&e;&e;&e;&e;&e;&e;\" Rfc=\"A\"/>");
  EXPECT_EQ(DecodeComprobante33(bomb + useBomb, c).Text(),
            "xml: entity \"a\" declared on line 3; entity declarations are not supported");
  // Resolving x would put the content of another file into Rfc. The error comes from the
  // declaration in the DOCTYPE, before the reference in the Emisor is reached.
  const std::string external = "<!DOCTYPE r [ <!ENTITY x SYSTEM \"file:///etc/passwd\"> ]>" +
                               Doc33("<cfdi:Emisor Rfc=\"&x;\"/>");
  EXPECT_EQ(DecodeComprobante33(external, c).Text(),
            "xml: entity \"x\" declared on line 1; entity declarations are not supported");

  // The length is passed because the data holds a zero byte; built from the literal alone, the
  // string would end after its first 9 characters.
  const std::string binary("%PDF-1.4\n\x00\x01\x02\xff\xfe binary", 20);
  EXPECT_EQ(DecodeComprobante33(binary, c).Text().rfind("XML syntax error on line 1: ", 0), 0u);
  // The first byte, 0x89, cannot begin a UTF-8 character, so this is a syntax error and not the
  // "EOF" that readable text without an element gives.
  EXPECT_EQ(
      DecodeComprobante33("\x89PNG\r\n\x1a\n", c).Text().rfind("XML syntax error on line 1: ", 0),
      0u);
}

}  // namespace
}  // namespace novu::reference
