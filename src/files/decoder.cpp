// Decoder of CFDI 3.2 / 3.3 documents on top of expat.
//
// Expat runs without its own namespace processing: it rejects prefixes that
// nothing declares, while such files must still be decoded (an undeclared
// prefix stands for a namespace named after the prefix). So expat hands us raw
// qualified names and we keep the prefix bindings ourselves, on a heap stack.
//
// Both record families are filled from the same events: each open element
// holds, per family, the record (or the list wrapper) it decodes into. An
// element that no family wants is skipped by counting its depth only.

#include <expat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "files/cfdi.h"

namespace novu::files {
namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::size_t kChunk = 64 * 1024;

enum class Space : unsigned char { Cfdi, Tfd };

constexpr std::string_view Uri(Space s) { return s == Space::Cfdi ? kCfdiNamespace : kTfdNamespace; }

// ---- record descriptors ------------------------------------------------------

using StrRef = std::string& (*)(void*);
using NameRef = XmlName& (*)(void*);
using Open = void* (*)(void*);

struct RecordDesc;

struct AttrField {
  std::string_view name;
  StrRef get;
};

struct XmlnsField {
  std::string_view prefix;
  StrRef get;
};

struct ChildField {
  std::string_view name;
  Space space;
  std::string_view item;  // set for a list wrapper: the name of the entries inside it
  const RecordDesc* desc;  // record decoded from the element, or from each entry
  Open open;  // the record to decode into: the optional (made on first use) or a new list entry
};

struct RecordDesc {
  std::span<const AttrField> attrs;
  std::span<const XmlnsField> xmlns;
  StrRef schemaLocation;  // null when the record has no such field
  std::span<const ChildField> children;
  NameRef name;
};

template <typename T>
struct MemberOf;
template <typename C, typename V>
struct MemberOf<V C::*> {
  using Class = C;
};
template <auto M>
using ClassOf = typename MemberOf<decltype(M)>::Class;

template <auto M>
std::string& Str(void* r) {
  return static_cast<ClassOf<M>*>(r)->*M;
}
template <auto M>
XmlName& Name(void* r) {
  return static_cast<ClassOf<M>*>(r)->*M;
}
template <auto M>
void* Opt(void* r) {
  auto& o = static_cast<ClassOf<M>*>(r)->*M;
  if (!o) o.emplace();
  return &*o;
}
template <auto M>
void* Append(void* r) {
  return &(static_cast<ClassOf<M>*>(r)->*M).emplace_back();
}

// 3.2 family.
constexpr AttrField kDomicilioFiscal32Attrs[] = {
    {"calle", Str<&DomicilioFiscal32::Calle>},
    {"codigoPostal", Str<&DomicilioFiscal32::CodigoPostal>},
    {"colonia", Str<&DomicilioFiscal32::Colonia>},
    {"estado", Str<&DomicilioFiscal32::Estado>},
    {"municipio", Str<&DomicilioFiscal32::Municipio>},
    {"noExterior", Str<&DomicilioFiscal32::NoExterior>},
    {"noInterior", Str<&DomicilioFiscal32::NoInterior>},
    {"pais", Str<&DomicilioFiscal32::Pais>},
};
constexpr RecordDesc kDomicilioFiscal32{kDomicilioFiscal32Attrs, {}, nullptr, {}, Name<&DomicilioFiscal32::XMLName>};

constexpr AttrField kRegimenFiscal32Attrs[] = {{"Regimen", Str<&RegimenFiscal32::Regimen>}};
constexpr RecordDesc kRegimenFiscal32{kRegimenFiscal32Attrs, {}, nullptr, {}, Name<&RegimenFiscal32::XMLName>};

constexpr AttrField kEmisor32Attrs[] = {
    {"nombre", Str<&Emisor32::Nombre>},
    {"rfc", Str<&Emisor32::Rfc>},
};
constexpr ChildField kEmisor32Children[] = {
    {"DomicilioFiscal", Space::Cfdi, {}, &kDomicilioFiscal32, Opt<&Emisor32::DomicilioFiscal>},
    {"RegimenFiscal", Space::Cfdi, {}, &kRegimenFiscal32, Opt<&Emisor32::RegimenFiscal>},
};
constexpr RecordDesc kEmisor32{kEmisor32Attrs, {}, nullptr, kEmisor32Children, Name<&Emisor32::XMLName>};

constexpr AttrField kDomicilio32Attrs[] = {
    {"calle", Str<&Domicilio32::Calle>},
    {"codigoPostal", Str<&Domicilio32::CodigoPostal>},
    {"colonia", Str<&Domicilio32::Colonia>},
    {"estado", Str<&Domicilio32::Estado>},
    {"municipio", Str<&Domicilio32::Municipio>},
    {"noExterior", Str<&Domicilio32::NoExterior>},
    {"pais", Str<&Domicilio32::Pais>},
};
constexpr RecordDesc kDomicilio32{kDomicilio32Attrs, {}, nullptr, {}, Name<&Domicilio32::XMLName>};

constexpr AttrField kReceptor32Attrs[] = {
    {"nombre", Str<&Receptor32::Nombre>},
    {"rfc", Str<&Receptor32::Rfc>},
};
constexpr ChildField kReceptor32Children[] = {
    {"Domicilio", Space::Cfdi, {}, &kDomicilio32, Opt<&Receptor32::Domicilio>},
};
constexpr RecordDesc kReceptor32{kReceptor32Attrs, {}, nullptr, kReceptor32Children, Name<&Receptor32::XMLName>};

constexpr AttrField kInformacionAduanera32Attrs[] = {{"numero", Str<&InformacionAduanera32::Numero>}};
constexpr RecordDesc kInformacionAduanera32{kInformacionAduanera32Attrs, {}, nullptr, {},
                                            Name<&InformacionAduanera32::XMLName>};
constexpr AttrField kCuentaPredial32Attrs[] = {{"numero", Str<&CuentaPredial32::Numero>}};
constexpr RecordDesc kCuentaPredial32{kCuentaPredial32Attrs, {}, nullptr, {}, Name<&CuentaPredial32::XMLName>};

constexpr AttrField kConcepto32Attrs[] = {
    {"cantidad", Str<&Concepto32::Cantidad>},
    {"descripcion", Str<&Concepto32::Descripcion>},
    {"importe", Str<&Concepto32::Importe>},
    {"noIdentificacion", Str<&Concepto32::NoIdentificacion>},
    {"unidad", Str<&Concepto32::Unidad>},
    {"valorUnitario", Str<&Concepto32::ValorUnitario>},
};
constexpr ChildField kConcepto32Children[] = {
    {"InformacionAduanera", Space::Cfdi, {}, &kInformacionAduanera32, Opt<&Concepto32::InformacionAduanera>},
    {"CuentaPredial", Space::Cfdi, {}, &kCuentaPredial32, Opt<&Concepto32::CuentaPredial>},
};
constexpr RecordDesc kConcepto32{kConcepto32Attrs, {}, nullptr, kConcepto32Children, Name<&Concepto32::XMLName>};

constexpr AttrField kTraslado32Attrs[] = {
    {"importe", Str<&Traslado32::Importe>},
    {"impuesto", Str<&Traslado32::Impuesto>},
    {"tasa", Str<&Traslado32::Tasa>},
};
constexpr RecordDesc kTraslado32{kTraslado32Attrs, {}, nullptr, {}, Name<&Traslado32::XMLName>};
constexpr AttrField kRetencion32Attrs[] = {
    {"importe", Str<&Retencion32::Importe>},
    {"impuesto", Str<&Retencion32::Impuesto>},
    {"tasa", Str<&Retencion32::Tasa>},
};
constexpr RecordDesc kRetencion32{kRetencion32Attrs, {}, nullptr, {}, Name<&Retencion32::XMLName>};

constexpr AttrField kImpuestos32Attrs[] = {
    {"totalImpuestosRetenidos", Str<&Impuestos32::TotalImpuestosRetenidos>},
    {"totalImpuestosTrasladados", Str<&Impuestos32::TotalImpuestosTrasladados>},
};
constexpr ChildField kImpuestos32Children[] = {
    {"Traslados", Space::Cfdi, "Traslado", &kTraslado32, Append<&Impuestos32::Traslados>},
    {"Retenciones", Space::Cfdi, "Retencion", &kRetencion32, Append<&Impuestos32::Retenciones>},
};
constexpr RecordDesc kImpuestos32{kImpuestos32Attrs, {}, nullptr, kImpuestos32Children, Name<&Impuestos32::XMLName>};

constexpr AttrField kTimbre32Attrs[] = {
    {"FechaTimbrado", Str<&TimbreFiscalDigital32::FechaTimbrado>},
    {"UUID", Str<&TimbreFiscalDigital32::UUID>},
    {"noCertificadoSAT", Str<&TimbreFiscalDigital32::NoCertificadoSAT>},
    {"selloCFD", Str<&TimbreFiscalDigital32::SelloCFD>},
    {"selloSAT", Str<&TimbreFiscalDigital32::SelloSAT>},
    {"version", Str<&TimbreFiscalDigital32::Version>},
};
constexpr XmlnsField kTimbre32Xmlns[] = {{"tfd", Str<&TimbreFiscalDigital32::Xmlnstfd>}};
constexpr RecordDesc kTimbre32{kTimbre32Attrs, kTimbre32Xmlns, Str<&TimbreFiscalDigital32::XsiSpaceschemaLocation>,
                               {}, Name<&TimbreFiscalDigital32::XMLName>};

constexpr ChildField kComplemento32Children[] = {
    {"TimbreFiscalDigital", Space::Tfd, {}, &kTimbre32, Opt<&Complemento32::TimbreFiscalDigital>},
};
constexpr RecordDesc kComplemento32{{}, {}, nullptr, kComplemento32Children, Name<&Complemento32::XMLName>};

constexpr AttrField kComprobante32Attrs[] = {
    {"LugarExpedicion", Str<&Comprobante32::LugarExpedicion>},
    {"Moneda", Str<&Comprobante32::Moneda>},
    {"TipoCambio", Str<&Comprobante32::TipoCambio>},
    {"certificado", Str<&Comprobante32::Certificado>},
    {"condicionesDePago", Str<&Comprobante32::CondicionesDePago>},
    {"descuento", Str<&Comprobante32::Descuento>},
    {"fecha", Str<&Comprobante32::Fecha>},
    {"folio", Str<&Comprobante32::Folio>},
    {"formaDePago", Str<&Comprobante32::FormaDePago>},
    {"metodoDePago", Str<&Comprobante32::MetodoDePago>},
    {"noCertificado", Str<&Comprobante32::NoCertificado>},
    {"sello", Str<&Comprobante32::Sello>},
    {"serie", Str<&Comprobante32::Serie>},
    {"subTotal", Str<&Comprobante32::SubTotal>},
    {"tipoDeComprobante", Str<&Comprobante32::TipoDeComprobante>},
    {"total", Str<&Comprobante32::Total>},
    {"version", Str<&Comprobante32::Version>},
};
constexpr XmlnsField kComprobante32Xmlns[] = {
    {"cfdi", Str<&Comprobante32::Xmlnscfdi>},
    {"xsi", Str<&Comprobante32::Xmlnsxsi>},
};
constexpr ChildField kComprobante32Children[] = {
    {"Complemento", Space::Cfdi, {}, &kComplemento32, Opt<&Comprobante32::Complemento>},
    {"Conceptos", Space::Cfdi, "Concepto", &kConcepto32, Append<&Comprobante32::Conceptos>},
    {"Emisor", Space::Cfdi, {}, &kEmisor32, Opt<&Comprobante32::Emisor>},
    {"Impuestos", Space::Cfdi, {}, &kImpuestos32, Opt<&Comprobante32::Impuestos>},
    {"Receptor", Space::Cfdi, {}, &kReceptor32, Opt<&Comprobante32::Receptor>},
};
constexpr RecordDesc kComprobante32{kComprobante32Attrs, kComprobante32Xmlns,
                                    Str<&Comprobante32::XsiSpaceschemaLocation>, kComprobante32Children,
                                    Name<&Comprobante32::XMLName>};

// Identification reads the root's version and the two RFCs only: below the
// root it builds the Emisor and Receptor records and skips everything else,
// which expat still checks. Tens of thousands of line items then cost nothing.
constexpr RecordDesc kEmisor32Id{kEmisor32Attrs, {}, nullptr, {}, Name<&Emisor32::XMLName>};
constexpr RecordDesc kReceptor32Id{kReceptor32Attrs, {}, nullptr, {}, Name<&Receptor32::XMLName>};
constexpr ChildField kComprobante32IdChildren[] = {
    {"Emisor", Space::Cfdi, {}, &kEmisor32Id, Opt<&Comprobante32::Emisor>},
    {"Receptor", Space::Cfdi, {}, &kReceptor32Id, Opt<&Comprobante32::Receptor>},
};
constexpr RecordDesc kComprobante32Id{{}, {}, nullptr, kComprobante32IdChildren, Name<&Comprobante32::XMLName>};

// 3.3 family.
constexpr AttrField kEmisorAttrs[] = {
    {"Nombre", Str<&Emisor::Nombre>},
    {"RegimenFiscal", Str<&Emisor::RegimenFiscal>},
    {"Rfc", Str<&Emisor::Rfc>},
};
constexpr RecordDesc kEmisor{kEmisorAttrs, {}, nullptr, {}, Name<&Emisor::XMLName>};

constexpr AttrField kReceptorAttrs[] = {
    {"Nombre", Str<&Receptor::Nombre>},
    {"ResidenciaFiscal", Str<&Receptor::ResidenciaFiscal>},
    {"Rfc", Str<&Receptor::Rfc>},
    {"UsoCFDI", Str<&Receptor::UsoCFDI>},
};
constexpr RecordDesc kReceptor{kReceptorAttrs, {}, nullptr, {}, Name<&Receptor::XMLName>};

constexpr AttrField kTrasladoAttrs[] = {
    {"Base", Str<&Traslado::Base>},
    {"Importe", Str<&Traslado::Importe>},
    {"Impuesto", Str<&Traslado::Impuesto>},
    {"TasaOCuota", Str<&Traslado::TasaOCuota>},
    {"TipoFactor", Str<&Traslado::TipoFactor>},
};
constexpr RecordDesc kTraslado{kTrasladoAttrs, {}, nullptr, {}, Name<&Traslado::XMLName>};
constexpr AttrField kRetencionAttrs[] = {
    {"Base", Str<&Retencion::Base>},
    {"Importe", Str<&Retencion::Importe>},
    {"Impuesto", Str<&Retencion::Impuesto>},
    {"TasaOCuota", Str<&Retencion::TasaOCuota>},
    {"TipoFactor", Str<&Retencion::TipoFactor>},
};
constexpr RecordDesc kRetencion{kRetencionAttrs, {}, nullptr, {}, Name<&Retencion::XMLName>};

constexpr AttrField kImpuestosAttrs[] = {
    {"TotalImpuestosTrasladados", Str<&Impuestos::TotalImpuestosTrasladados>},
    {"TotalImpuestosRetenidos", Str<&Impuestos::TotalImpuestosRetenidos>},
};
constexpr ChildField kImpuestosChildren[] = {
    {"Traslados", Space::Cfdi, "Traslado", &kTraslado, Append<&Impuestos::Traslados>},
    {"Retenciones", Space::Cfdi, "Retencion", &kRetencion, Append<&Impuestos::Retenciones>},
};
constexpr RecordDesc kImpuestos{kImpuestosAttrs, {}, nullptr, kImpuestosChildren, Name<&Impuestos::XMLName>};

constexpr AttrField kConceptoAttrs[] = {
    {"Cantidad", Str<&Concepto::Cantidad>},
    {"ClaveProdServ", Str<&Concepto::ClaveProdServ>},
    {"ClaveUnidad", Str<&Concepto::ClaveUnidad>},
    {"Descripcion", Str<&Concepto::Descripcion>},
    {"Importe", Str<&Concepto::Importe>},
    {"NoIdentificacion", Str<&Concepto::NoIdentificacion>},
    {"Unidad", Str<&Concepto::Unidad>},
    {"ValorUnitario", Str<&Concepto::ValorUnitario>},
    {"Descuento", Str<&Concepto::Descuento>},
};
constexpr ChildField kConceptoChildren[] = {
    {"Impuestos", Space::Cfdi, {}, &kImpuestos, Opt<&Concepto::Impuestos>},
};
constexpr RecordDesc kConcepto{kConceptoAttrs, {}, nullptr, kConceptoChildren, Name<&Concepto::XMLName>};

constexpr AttrField kTimbreAttrs[] = {
    {"FechaTimbrado", Str<&TimbreFiscalDigital::FechaTimbrado>},
    {"NoCertificadoSAT", Str<&TimbreFiscalDigital::NoCertificadoSAT>},
    {"RfcProvCertif", Str<&TimbreFiscalDigital::RfcProvCertif>},
    {"SelloCFD", Str<&TimbreFiscalDigital::SelloCFD>},
    {"SelloSAT", Str<&TimbreFiscalDigital::SelloSAT>},
    {"UUID", Str<&TimbreFiscalDigital::UUID>},
    {"Version", Str<&TimbreFiscalDigital::Version>},
};
constexpr XmlnsField kTimbreXmlns[] = {
    {"tfd", Str<&TimbreFiscalDigital::Xmlnstfd>},
    {"xsi", Str<&TimbreFiscalDigital::Xmlnsxsi>},
};
constexpr RecordDesc kTimbre{kTimbreAttrs, kTimbreXmlns, Str<&TimbreFiscalDigital::XsiSpaceschemaLocation>, {},
                             Name<&TimbreFiscalDigital::XMLName>};

constexpr ChildField kComplementoChildren[] = {
    {"TimbreFiscalDigital", Space::Tfd, {}, &kTimbre, Opt<&Complemento::TimbreFiscalDigital>},
};
constexpr RecordDesc kComplemento{{}, {}, nullptr, kComplementoChildren, Name<&Complemento::XMLName>};

constexpr AttrField kComprobante33Attrs[] = {
    {"Certificado", Str<&Comprobante33::Certificado>},
    {"CondicionesDePago", Str<&Comprobante33::CondicionesDePago>},
    {"Fecha", Str<&Comprobante33::Fecha>},
    {"Folio", Str<&Comprobante33::Folio>},
    {"FormaPago", Str<&Comprobante33::FormaPago>},
    {"LugarExpedicion", Str<&Comprobante33::LugarExpedicion>},
    {"MetodoPago", Str<&Comprobante33::MetodoPago>},
    {"Moneda", Str<&Comprobante33::Moneda>},
    {"NoCertificado", Str<&Comprobante33::NoCertificado>},
    {"Sello", Str<&Comprobante33::Sello>},
    {"Serie", Str<&Comprobante33::Serie>},
    {"SubTotal", Str<&Comprobante33::SubTotal>},
    {"TipoDeComprobante", Str<&Comprobante33::TipoDeComprobante>},
    {"Total", Str<&Comprobante33::Total>},
    {"Version", Str<&Comprobante33::Version>},
};
constexpr XmlnsField kComprobante33Xmlns[] = {
    {"cfdi", Str<&Comprobante33::Xmlnscfdi>},
    {"xsi", Str<&Comprobante33::Xmlnsxsi>},
    {"pago10", Str<&Comprobante33::Xmlnspago10>},
    {"implocal", Str<&Comprobante33::Xmlnsimplocal>},
};
constexpr ChildField kComprobante33Children[] = {
    {"Complemento", Space::Cfdi, {}, &kComplemento, Opt<&Comprobante33::Complemento>},
    {"Conceptos", Space::Cfdi, "Concepto", &kConcepto, Append<&Comprobante33::Conceptos>},
    {"Emisor", Space::Cfdi, {}, &kEmisor, Opt<&Comprobante33::Emisor>},
    {"Impuestos", Space::Cfdi, {}, &kImpuestos, Opt<&Comprobante33::Impuestos>},
    {"Receptor", Space::Cfdi, {}, &kReceptor, Opt<&Comprobante33::Receptor>},
};
constexpr RecordDesc kComprobante33{kComprobante33Attrs, kComprobante33Xmlns,
                                    Str<&Comprobante33::XsiSpaceschemaLocation>, kComprobante33Children,
                                    Name<&Comprobante33::XMLName>};

constexpr ChildField kComprobante33IdChildren[] = {
    {"Emisor", Space::Cfdi, {}, &kEmisor, Opt<&Comprobante33::Emisor>},
    {"Receptor", Space::Cfdi, {}, &kReceptor, Opt<&Comprobante33::Receptor>},
};
constexpr RecordDesc kComprobante33Id{{}, {}, nullptr, kComprobante33IdChildren, Name<&Comprobante33::XMLName>};

// ---- the decoder -------------------------------------------------------------

struct Binding {
  std::string prefix;  // empty for the default namespace
  std::string uri;
};

// Where one family decodes the children of an open element: into the record
// `rec` described by `desc`, or, inside a list wrapper, into new entries of the
// list field `wrapper` of `rec`. An empty slot (rec null) takes nothing.
struct Slot {
  const RecordDesc* desc = nullptr;
  const ChildField* wrapper = nullptr;
  void* rec = nullptr;
};

struct Frame {
  std::array<Slot, 2> slots;
  std::size_t bindingsMark = 0;  // bindings_ size before this element's declarations
};

class Decoder {
 public:
  // `identify`: keep only the family that the root's version selects.
  Decoder(Comprobante32* c32, Comprobante33* c33, bool identify) : c32_(c32), c33_(c33), identify_(identify) {}
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder() {
    if (parser_) XML_ParserFree(parser_);
  }

  Error Run(std::string_view xml);
  int Which() const { return which_; }

 private:
  static void XMLCALL OnDecl(void* self, const XML_Char* version, const XML_Char* encoding, int standalone);
  static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** atts);
  static void XMLCALL OnEnd(void* self, const XML_Char* name);
  static void XMLCALL OnEntityDecl(void* self, const XML_Char* name, int isParameter, const XML_Char* value,
                                   int valueLength, const XML_Char* base, const XML_Char* systemId,
                                   const XML_Char* publicId, const XML_Char* notationName);

  void Start(const char* name, const char** atts, int natts);
  void StartRoot(std::string_view space, std::string_view local, const char** atts, int natts);
  void End();
  void Fill(const RecordDesc& desc, void* rec, std::string_view space, std::string_view local,
            const char** atts, int natts) const;
  std::string_view Lookup(std::string_view prefix) const;
  std::string_view ElementSpace(std::string_view qname, std::string_view& local) const;
  void Fail(std::string text);
  Error SyntaxError(bool atEnd) const;

  Comprobante32* c32_;
  Comprobante33* c33_;
  bool identify_;
  int which_ = 0;

  std::string_view xml_;
  XML_Parser parser_ = nullptr;
  std::vector<Binding> bindings_;
  std::vector<Frame> frames_;
  std::size_t skipDepth_ = 0;  // depth inside an element that nobody decodes
  bool rootSeen_ = false;
  bool rootDone_ = false;
  bool failed_ = false;
  std::string failure_;
};

std::string_view Decoder::Lookup(std::string_view prefix) const {
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
    if (it->prefix == prefix) return it->uri;
  }
  if (prefix.empty()) return {};
  if (prefix == "xml") return kXmlNamespace;
  return prefix;  // undeclared: a namespace named after the prefix
}

std::string_view Decoder::ElementSpace(std::string_view qname, std::string_view& local) const {
  const auto colon = qname.find(':');
  if (colon == std::string_view::npos) {
    local = qname;
    return Lookup({});
  }
  local = qname.substr(colon + 1);
  return Lookup(qname.substr(0, colon));
}

void Decoder::Fail(std::string text) {
  if (failed_) return;
  failed_ = true;
  failure_ = std::move(text);
  XML_StopParser(parser_, XML_FALSE);
}

// The text of a declaration whose version or encoding is refused; empty when both are fine.
std::string DeclarationFault(const char* version, const char* encoding) {
  if (version && std::strcmp(version, "1.0") != 0) {
    return std::string("xml: unsupported version \"") + version + "\"; only version 1.0 is supported";
  }
  if (encoding && !text::EqualsIgnoreAsciiCase(encoding, "UTF-8")) {
    return std::string("xml: encoding \"") + encoding + "\" declared but only UTF-8 is supported";
  }
  return {};
}

void XMLCALL Decoder::OnDecl(void* self, const XML_Char* version, const XML_Char* encoding, int) {
  auto* d = static_cast<Decoder*>(self);
  if (std::string fault = DeclarationFault(version, encoding); !fault.empty()) d->Fail(std::move(fault));
}

// Documents never need entities of their own; refusing their declarations
// takes away every expansion attack (nested or quadratic) at the root.
void XMLCALL Decoder::OnEntityDecl(void* self, const XML_Char* name, int, const XML_Char*, int, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*) {
  auto* d = static_cast<Decoder*>(self);
  d->Fail("xml: entity \"" + std::string(name) + "\" declared on line " +
          std::to_string(XML_GetCurrentLineNumber(d->parser_)) + "; entity declarations are not supported");
}

// Expat finishes the token it is on after XML_StopParser: an empty-element
// tag still gets its end event, so both handlers ignore events after a stop.
void XMLCALL Decoder::OnStart(void* self, const XML_Char* name, const XML_Char** atts) {
  auto* d = static_cast<Decoder*>(self);
  if (d->failed_ || d->rootDone_) return;
  if (d->skipDepth_ != 0) {
    ++d->skipDepth_;
    return;
  }
  // Attributes that a DTD default adds come after the ones the file holds;
  // only those written on the element count.
  d->Start(name, atts, XML_GetSpecifiedAttributeCount(d->parser_));
}

void XMLCALL Decoder::OnEnd(void* self, const XML_Char*) {
  auto* d = static_cast<Decoder*>(self);
  if (d->failed_ || d->rootDone_) return;
  if (d->skipDepth_ != 0) {
    --d->skipDepth_;
    return;
  }
  d->End();
}

void Decoder::Fill(const RecordDesc& desc, void* rec, std::string_view space, std::string_view local,
                   const char** atts, int natts) const {
  desc.name(rec) = XmlName{space, local};
  for (const char** a = atts; a < atts + natts; a += 2) {
    const std::string_view qname = a[0];
    const char* value = a[1];
    const auto colon = qname.find(':');
    const std::string_view alocal = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
    for (const AttrField& f : desc.attrs) {
      if (f.name == alocal) f.get(rec) = value;
    }
    if (colon == std::string_view::npos) continue;
    const std::string_view prefix = qname.substr(0, colon);
    if (prefix == "xmlns") {
      for (const XmlnsField& f : desc.xmlns) {
        if (f.prefix == alocal) f.get(rec) = value;
      }
    } else if (desc.schemaLocation && alocal == "schemaLocation" && Lookup(prefix) == kXsiNamespace) {
      desc.schemaLocation(rec) = value;
    }
  }
}

void Decoder::Start(const char* name, const char** atts, int natts) {
  const std::size_t mark = bindings_.size();
  for (const char** a = atts; a < atts + natts; a += 2) {
    const char* n = a[0];
    if (std::strncmp(n, "xmlns", 5) != 0) continue;
    if (n[5] == '\0') {
      bindings_.push_back({std::string(), a[1]});
    } else if (n[5] == ':') {
      bindings_.push_back({std::string(n + 6), a[1]});
    }
  }
  std::string_view local;
  const std::string_view space = ElementSpace(name, local);

  if (frames_.empty()) {
    StartRoot(space, local, atts, natts);
    if (!failed_) frames_.back().bindingsMark = mark;
    return;
  }

  Frame next;
  next.bindingsMark = mark;
  bool wanted = false;
  const Frame& parent = frames_.back();
  for (std::size_t f = 0; f < parent.slots.size(); ++f) {
    const Slot& slot = parent.slots[f];
    if (!slot.rec) continue;
    if (slot.wrapper) {
      const ChildField& list = *slot.wrapper;
      if (local == list.item && space == Uri(list.space)) {
        void* rec = list.open(slot.rec);
        Fill(*list.desc, rec, Uri(list.space), list.item, atts, natts);
        next.slots[f] = Slot{list.desc, nullptr, rec};
        wanted = true;
      }
      continue;
    }
    for (const ChildField& child : slot.desc->children) {
      if (local != child.name || space != Uri(child.space)) continue;
      if (!child.item.empty()) {
        next.slots[f] = Slot{nullptr, &child, slot.rec};  // the wrapper's own attributes are not kept
      } else {
        void* rec = child.open(slot.rec);
        Fill(*child.desc, rec, Uri(child.space), child.name, atts, natts);
        next.slots[f] = Slot{child.desc, nullptr, rec};
      }
      wanted = true;
      break;
    }
  }
  if (!wanted) {
    // Declarations made here only scope this element's subtree, which is skipped.
    bindings_.resize(mark);
    skipDepth_ = 1;
    return;
  }
  frames_.push_back(next);
}

void Decoder::StartRoot(std::string_view space, std::string_view local, const char** atts, int natts) {
  rootSeen_ = true;
  static constexpr std::string_view kRoot = "Comprobante";
  if (local != kRoot) {
    Fail("expected element type <Comprobante> but have <" + std::string(local) + ">");
    return;
  }
  if (space != kCfdiNamespace) {
    Fail("expected element <Comprobante> in name space " + std::string(kCfdiNamespace) + " but have " +
         (space.empty() ? std::string("no name space") : std::string(space)));
    return;
  }
  Frame root;
  if (c32_) {
    Fill(kComprobante32, c32_, kCfdiNamespace, kRoot, atts, natts);
    root.slots[0] = Slot{&kComprobante32, nullptr, c32_};
  }
  if (c33_) {
    Fill(kComprobante33, c33_, kCfdiNamespace, kRoot, atts, natts);
    root.slots[1] = Slot{&kComprobante33, nullptr, c33_};
  }
  if (identify_) {
    // The root's attributes decide which family identification reads; the
    // other one would only be built to be thrown away.
    which_ = (c32_ && c32_->Version == "3.2") ? 32 : (c33_ && c33_->Version == "3.3") ? 33 : 0;
    root.slots[0] = which_ == 32 ? Slot{&kComprobante32Id, nullptr, c32_} : Slot{};
    root.slots[1] = which_ == 33 ? Slot{&kComprobante33Id, nullptr, c33_} : Slot{};
  }
  frames_.push_back(root);
}

void Decoder::End() {
  bindings_.resize(frames_.back().bindingsMark);
  frames_.pop_back();
  if (frames_.empty()) {
    // Whatever follows the root's end tag is never read.
    rootDone_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }
}

// True when `xml` is plain text that holds no element at all ("hello", blank
// lines, comments): every byte is a character XML allows and no "<" outside a
// comment or processing instruction opens a tag. Binary junk is not such a
// text, and stays a syntax error.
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
      i += 4;
      continue;
    } else if (rest.starts_with("<?")) {
      closing = "?>";
      i += 2;
      continue;
    } else if (c == '<' && rest.size() > 1) {
      const auto n = static_cast<unsigned char>(rest[1]);
      if (std::isalpha(n) || n == '_' || n == ':' || n >= 0x80) return false;
    }
    const std::size_t len = text::Utf8SequenceLength(xml, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

Error Decoder::SyntaxError(bool atEnd) const {
  const XML_Error code = XML_GetErrorCode(parser_);
  if (!rootSeen_ && ((atEnd && code == XML_ERROR_NO_ELEMENTS) || HoldsNoElement(xml_))) return Error::Of("EOF");
  const std::string line = std::to_string(XML_GetCurrentLineNumber(parser_));
  const bool truncated = code == XML_ERROR_NO_ELEMENTS || code == XML_ERROR_UNCLOSED_TOKEN ||
                         code == XML_ERROR_PARTIAL_CHAR || code == XML_ERROR_UNCLOSED_CDATA_SECTION;
  if (atEnd && truncated) return Error::Of("XML syntax error on line " + line + ": unexpected EOF");
  return Error::Of("XML syntax error on line " + line + ": " + XML_ErrorString(code));
}

bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct XmlDeclaration {
  std::size_t begin = 0;  // offset of "<?xml"
  std::size_t end = 0;    // offset just past "?>"; 0 when the text needs no help
};

// Some issuing systems write blanks, blank lines or a comment before the XML
// declaration, which XML allows only at the very start. Finds a declaration
// placed after such a lead-in (behind an optional byte-order mark).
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
  if (i == start || !xml.substr(i).starts_with("<?xml") || i + 5 >= xml.size()) return {};
  if (!IsXmlBlank(xml[i + 5]) && xml[i + 5] != '?') return {};
  const std::size_t close = xml.find("?>", i + 5);
  if (close == std::string_view::npos) return {};
  return {i, close + 2};
}

std::size_t LineFeeds(std::string_view s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

// Checks a declaration that stood after a lead-in, on its own: its syntax as
// expat sees it, then its version and encoding. Line numbers count from the
// file's first line.
Error CheckLateDeclaration(std::string_view xml, const XmlDeclaration& decl) {
  struct Seen {
    std::string fault;
  } seen;
  XML_Parser p = XML_ParserCreate("UTF-8");
  if (!p) return Error::Of("xml: out of memory");
  XML_SetUserData(p, &seen);
  XML_SetXmlDeclHandler(p, [](void* user, const XML_Char* version, const XML_Char* encoding, int) {
    static_cast<Seen*>(user)->fault = DeclarationFault(version, encoding);
  });
  const std::string text = std::string(xml.substr(decl.begin, decl.end - decl.begin)) + "<r/>";
  const XML_Status status = XML_Parse(p, text.data(), static_cast<int>(text.size()), XML_TRUE);
  Error err;
  if (status != XML_STATUS_OK) {
    const std::size_t line = LineFeeds(xml.substr(0, decl.begin)) + XML_GetCurrentLineNumber(p);
    err = Error::Of("XML syntax error on line " + std::to_string(line) + ": " + XML_ErrorString(XML_GetErrorCode(p)));
  } else if (!seen.fault.empty()) {
    err = Error::Of(std::move(seen.fault));
  }
  XML_ParserFree(p);
  return err;
}

Error Decoder::Run(std::string_view xml) {
  xml_ = xml;
  // Expat would switch to UTF-16 on its first bytes whatever the declaration
  // says; the text is read as UTF-8 only, and U+0000 is no XML character.
  if (xml.starts_with("\xFF\xFE") || xml.starts_with("\xFE\xFF") ||
      (!xml.empty() && xml[0] == '\0') || (xml.size() > 1 && xml[1] == '\0')) {
    return Error::Of("XML syntax error on line 1: not UTF-8 text (UTF-16 or binary)");
  }
  // A declaration after a lead-in is checked on its own, then handed to expat
  // as blanks (its line feeds kept), so expat sees a prolog it allows and
  // counts lines as the file does.
  const XmlDeclaration decl = LateDeclaration(xml);
  std::string head;
  if (decl.end != 0) {
    if (Error err = CheckLateDeclaration(xml, decl)) return err;
    head.assign(xml.substr(0, decl.end));
    for (std::size_t i = decl.begin; i < decl.end; ++i) {
      if (head[i] != '\n' && head[i] != '\r') head[i] = ' ';
    }
  }

  // The encoding is fixed to UTF-8 so that expat reports the declared one to
  // OnDecl instead of acting on it.
  parser_ = XML_ParserCreate("UTF-8");
  if (!parser_) return Error::Of("xml: out of memory");
  XML_SetUserData(parser_, this);
  XML_SetXmlDeclHandler(parser_, &Decoder::OnDecl);
  XML_SetElementHandler(parser_, &Decoder::OnStart, &Decoder::OnEnd);
  XML_SetEntityDeclHandler(parser_, &Decoder::OnEntityDecl);

  // Fed in chunks: expat copies what it is given into its own buffer, and a
  // copy of a whole large document would double its footprint. Expat rescans
  // a token that is still incomplete from its start on every chunk, so the
  // chunks grow with the text read so far: a single huge token (a 16 MB
  // attribute) then costs a bounded number of rescans instead of one per 64 KB.
  std::size_t pos = 0;
  for (;;) {
    const char* data = xml.data() + pos;
    std::size_t len = std::min(std::max(kChunk, pos / 8), xml.size() - pos);
    if (pos == 0 && !head.empty()) {
      data = head.data();
      len = head.size();
    }
    const bool last = pos + len == xml.size();
    const XML_Status status = XML_Parse(parser_, data, static_cast<int>(len), last ? XML_TRUE : XML_FALSE);
    pos += len;
    if (failed_) return Error::Of(failure_);
    if (rootDone_) return {};
    if (status != XML_STATUS_OK) return SyntaxError(last);
    if (last) break;
  }
  // Expat accepted the whole text without the root ever closing.
  return rootSeen_ ? Error::Of("XML syntax error on line " + std::to_string(XML_GetCurrentLineNumber(parser_)) +
                               ": unexpected EOF")
                   : Error::Of("EOF");
}

}  // namespace

Error DecodeComprobantes(std::string_view xml, Comprobante32* out32, Comprobante33* out33) {
  Decoder decoder(out32, out33, false);
  Error err = decoder.Run(xml);
  if (err) {
    if (out32) *out32 = Comprobante32{};
    if (out33) *out33 = Comprobante33{};
  }
  return err;
}

Error DecodeComprobante32(std::string_view xml, Comprobante32& out) { return DecodeComprobantes(xml, &out, nullptr); }

Error DecodeComprobante33(std::string_view xml, Comprobante33& out) { return DecodeComprobantes(xml, nullptr, &out); }

Error DecodeForIdentification(std::string_view xml, Identified& out) {
  Decoder decoder(&out.c32, &out.c33, true);
  Error err = decoder.Run(xml);
  out.which = err ? 0 : decoder.Which();
  return err;
}

}  // namespace novu::files
