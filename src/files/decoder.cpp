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
#include <concepts>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/text.h"
#include "files/cfdi.h"

namespace novu::files {
namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::size_t kChunk = 64 * 1024;

enum class Space : unsigned char { Cfdi, Tfd };

constexpr std::string_view Uri(Space s) {
  return s == Space::Cfdi ? kCfdiNamespace : kTfdNamespace;
}

struct Binding {
  std::string prefix;  // empty for the default namespace
  std::string uri;
};

// The namespace a prefix stands for under `bindings` (innermost last).
std::string_view Lookup(const std::vector<Binding>& bindings, std::string_view prefix) {
  for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
    if (it->prefix == prefix) return it->uri;
  }
  if (prefix.empty()) return {};
  if (prefix == "xml") return kXmlNamespace;
  return prefix;  // undeclared: a namespace named after the prefix
}

// The attributes written on an element, as expat hands them over (name, value,
// name, value...), with the prefix bindings in force there.
struct Attributes {
  const char** begin;
  const char** end;
  const std::vector<Binding>* bindings;
};

// ---- record tables -----------------------------------------------------------
//
// Each record type R has one Table<R>: the attributes and namespace
// declarations it keeps, and the child elements it decodes, each with the
// typed function that opens the child's record inside R. Every entry names
// members of R itself, so a table written for one record and used for
// another does not compile (see the static_asserts after the tables).

class Target;

template <class R>
struct AttrField {
  std::string_view name;
  std::string R::*member;
};

template <class R>
struct XmlnsField {
  std::string_view prefix;
  std::string R::*member;
};

template <class R>
struct ChildField {
  std::string_view name;
  Space space;
  std::string_view item;  // set for a list wrapper: the name of the entries inside it
  // Opens the record the element (or each entry of the wrapper) decodes into:
  // the optional, made on first use, or a new list entry; fills it from the
  // element's attributes.
  Target (*open)(R& rec, XmlName name, const Attributes& atts);
};

template <class R>
struct Table {
  using Record = R;
  std::span<const AttrField<R>> attrs;
  std::span<const XmlnsField<R>> xmlns;
  std::string R::*schemaLocation = nullptr;  // null when the record has no such field
  std::span<const ChildField<R>> children;
};

// Where one family decodes the children of an open element: into a record
// through its table, or, inside a list wrapper, into new entries of one list
// of a record. An empty target takes nothing. A target is only made from a
// table (or a field) and a record of the same type, so the erased pointers
// below are always read back as what they were made from.
class Target {
 public:
  Target() = default;

  template <class R>
  static Target Into(const Table<R>& table, R& rec) {
    return Target(&StepInto<R>, &table, &rec);
  }

  explicit operator bool() const { return rec_ != nullptr; }

  // The target of a child element; empty when this one does not want it.
  Target Child(std::string_view space, std::string_view local, const Attributes& atts) const {
    return step_(where_, rec_, space, local, atts);
  }

 private:
  using Step = Target (*)(const void* where, void* rec, std::string_view space,
                          std::string_view local, const Attributes& atts);
  Target(Step step, const void* where, void* rec) : step_(step), where_(where), rec_(rec) {}

  template <class R>
  static Target StepInto(const void* where, void* rec, std::string_view space,
                         std::string_view local, const Attributes& atts) {
    const Table<R>& table = *static_cast<const Table<R>*>(where);
    R& r = *static_cast<R*>(rec);
    for (const ChildField<R>& child : table.children) {
      if (local != child.name || space != Uri(child.space)) continue;
      // The wrapper's own attributes are not kept.
      if (!child.item.empty()) return Target(&StepInList<R>, &child, &r);
      return child.open(r, XmlName{Uri(child.space), child.name}, atts);
    }
    return {};
  }

  template <class R>
  static Target StepInList(const void* where, void* rec, std::string_view space,
                           std::string_view local, const Attributes& atts) {
    const ChildField<R>& list = *static_cast<const ChildField<R>*>(where);
    if (local != list.item || space != Uri(list.space)) return {};
    return list.open(*static_cast<R*>(rec), XmlName{Uri(list.space), list.item}, atts);
  }

  Step step_ = nullptr;
  const void* where_ = nullptr;
  void* rec_ = nullptr;
};

template <class R>
void Fill(const Table<R>& table, R& rec, XmlName name, const Attributes& atts) {
  rec.XMLName = name;
  for (const char** a = atts.begin; a < atts.end; a += 2) {
    const std::string_view qname = a[0];
    const char* value = a[1];
    const auto colon = qname.find(':');
    const std::string_view alocal =
        colon == std::string_view::npos ? qname : qname.substr(colon + 1);
    for (const AttrField<R>& f : table.attrs) {
      if (f.name == alocal) rec.*f.member = value;
    }
    if (colon == std::string_view::npos) continue;
    const std::string_view prefix = qname.substr(0, colon);
    if (prefix == "xmlns") {
      for (const XmlnsField<R>& f : table.xmlns) {
        if (f.prefix == alocal) rec.*f.member = value;
      }
    } else if (table.schemaLocation && alocal == "schemaLocation" &&
               Lookup(*atts.bindings, prefix) == kXsiNamespace) {
      rec.*table.schemaLocation = value;
    }
  }
}

template <class T>
struct MemberOf;
template <class C, class V>
struct MemberOf<V C::*> {
  using Class = C;
  using Value = V;
};
template <auto M>
using ClassOf = typename MemberOf<decltype(M)>::Class;
template <auto M>
using ValueOf = typename MemberOf<decltype(M)>::Value;
template <const auto& T>
using RecordOf = typename std::remove_cvref_t<decltype(T)>::Record;

// `M` holds at most one record of the table's type.
template <auto M, const auto& T>
concept HoldsOne = std::same_as<ValueOf<M>, std::optional<RecordOf<T>>>;
// `M` is a list of records of the table's type.
template <auto M, const auto& T>
concept HoldsList = std::same_as<ValueOf<M>, std::vector<RecordOf<T>>> ||
    std::same_as<ValueOf<M>, std::deque<RecordOf<T>>>;

template <auto M, const auto& T>
Target Opt(ClassOf<M>& rec, XmlName name, const Attributes& atts) requires HoldsOne<M, T> {
  auto& held = rec.*M;
  if (!held) held.emplace();
  Fill(T, *held, name, atts);
  return Target::Into(T, *held);
}

template <auto M, const auto& T>
Target Append(ClassOf<M>& rec, XmlName name, const Attributes& atts) requires HoldsList<M, T> {
  auto& entry = (rec.*M).emplace_back();
  Fill(T, entry, name, atts);
  return Target::Into(T, entry);
}

// The tables keep one field per line, in the order of the documents' element
// tables, which is easier to check against them than packed columns.
// clang-format off
// 3.2 family.
constexpr AttrField<DomicilioFiscal32> kDomicilioFiscal32Attrs[] = {
    {"calle", &DomicilioFiscal32::Calle},
    {"codigoPostal", &DomicilioFiscal32::CodigoPostal},
    {"colonia", &DomicilioFiscal32::Colonia},
    {"estado", &DomicilioFiscal32::Estado},
    {"municipio", &DomicilioFiscal32::Municipio},
    {"noExterior", &DomicilioFiscal32::NoExterior},
    {"noInterior", &DomicilioFiscal32::NoInterior},
    {"pais", &DomicilioFiscal32::Pais},
};
constexpr Table<DomicilioFiscal32> kDomicilioFiscal32{kDomicilioFiscal32Attrs, {}, nullptr, {}};

constexpr AttrField<RegimenFiscal32> kRegimenFiscal32Attrs[] = {{"Regimen", &RegimenFiscal32::Regimen}};
constexpr Table<RegimenFiscal32> kRegimenFiscal32{kRegimenFiscal32Attrs, {}, nullptr, {}};

constexpr AttrField<Emisor32> kEmisor32Attrs[] = {
    {"nombre", &Emisor32::Nombre},
    {"rfc", &Emisor32::Rfc},
};
constexpr ChildField<Emisor32> kEmisor32Children[] = {
    {"DomicilioFiscal", Space::Cfdi, {}, Opt<&Emisor32::DomicilioFiscal, kDomicilioFiscal32>},
    {"RegimenFiscal", Space::Cfdi, {}, Opt<&Emisor32::RegimenFiscal, kRegimenFiscal32>},
};
constexpr Table<Emisor32> kEmisor32{kEmisor32Attrs, {}, nullptr, kEmisor32Children};

constexpr AttrField<Domicilio32> kDomicilio32Attrs[] = {
    {"calle", &Domicilio32::Calle},
    {"codigoPostal", &Domicilio32::CodigoPostal},
    {"colonia", &Domicilio32::Colonia},
    {"estado", &Domicilio32::Estado},
    {"municipio", &Domicilio32::Municipio},
    {"noExterior", &Domicilio32::NoExterior},
    {"pais", &Domicilio32::Pais},
};
constexpr Table<Domicilio32> kDomicilio32{kDomicilio32Attrs, {}, nullptr, {}};

constexpr AttrField<Receptor32> kReceptor32Attrs[] = {
    {"nombre", &Receptor32::Nombre},
    {"rfc", &Receptor32::Rfc},
};
constexpr ChildField<Receptor32> kReceptor32Children[] = {
    {"Domicilio", Space::Cfdi, {}, Opt<&Receptor32::Domicilio, kDomicilio32>},
};
constexpr Table<Receptor32> kReceptor32{kReceptor32Attrs, {}, nullptr, kReceptor32Children};

constexpr AttrField<InformacionAduanera32> kInformacionAduanera32Attrs[] = {{"numero", &InformacionAduanera32::Numero}};
constexpr Table<InformacionAduanera32> kInformacionAduanera32{kInformacionAduanera32Attrs, {}, nullptr, {}};
constexpr AttrField<CuentaPredial32> kCuentaPredial32Attrs[] = {{"numero", &CuentaPredial32::Numero}};
constexpr Table<CuentaPredial32> kCuentaPredial32{kCuentaPredial32Attrs, {}, nullptr, {}};

constexpr AttrField<Concepto32> kConcepto32Attrs[] = {
    {"cantidad", &Concepto32::Cantidad},
    {"descripcion", &Concepto32::Descripcion},
    {"importe", &Concepto32::Importe},
    {"noIdentificacion", &Concepto32::NoIdentificacion},
    {"unidad", &Concepto32::Unidad},
    {"valorUnitario", &Concepto32::ValorUnitario},
};
constexpr ChildField<Concepto32> kConcepto32Children[] = {
    {"InformacionAduanera", Space::Cfdi, {}, Opt<&Concepto32::InformacionAduanera, kInformacionAduanera32>},
    {"CuentaPredial", Space::Cfdi, {}, Opt<&Concepto32::CuentaPredial, kCuentaPredial32>},
};
constexpr Table<Concepto32> kConcepto32{kConcepto32Attrs, {}, nullptr, kConcepto32Children};

constexpr AttrField<Traslado32> kTraslado32Attrs[] = {
    {"importe", &Traslado32::Importe},
    {"impuesto", &Traslado32::Impuesto},
    {"tasa", &Traslado32::Tasa},
};
constexpr Table<Traslado32> kTraslado32{kTraslado32Attrs, {}, nullptr, {}};
constexpr AttrField<Retencion32> kRetencion32Attrs[] = {
    {"importe", &Retencion32::Importe},
    {"impuesto", &Retencion32::Impuesto},
    {"tasa", &Retencion32::Tasa},
};
constexpr Table<Retencion32> kRetencion32{kRetencion32Attrs, {}, nullptr, {}};

constexpr AttrField<Impuestos32> kImpuestos32Attrs[] = {
    {"totalImpuestosRetenidos", &Impuestos32::TotalImpuestosRetenidos},
    {"totalImpuestosTrasladados", &Impuestos32::TotalImpuestosTrasladados},
};
constexpr ChildField<Impuestos32> kImpuestos32Children[] = {
    {"Traslados", Space::Cfdi, "Traslado", Append<&Impuestos32::Traslados, kTraslado32>},
    {"Retenciones", Space::Cfdi, "Retencion", Append<&Impuestos32::Retenciones, kRetencion32>},
};
constexpr Table<Impuestos32> kImpuestos32{kImpuestos32Attrs, {}, nullptr, kImpuestos32Children};

constexpr AttrField<TimbreFiscalDigital32> kTimbre32Attrs[] = {
    {"FechaTimbrado", &TimbreFiscalDigital32::FechaTimbrado},
    {"UUID", &TimbreFiscalDigital32::UUID},
    {"noCertificadoSAT", &TimbreFiscalDigital32::NoCertificadoSAT},
    {"selloCFD", &TimbreFiscalDigital32::SelloCFD},
    {"selloSAT", &TimbreFiscalDigital32::SelloSAT},
    {"version", &TimbreFiscalDigital32::Version},
};
constexpr XmlnsField<TimbreFiscalDigital32> kTimbre32Xmlns[] = {{"tfd", &TimbreFiscalDigital32::Xmlnstfd}};
constexpr Table<TimbreFiscalDigital32> kTimbre32{kTimbre32Attrs, kTimbre32Xmlns, &TimbreFiscalDigital32::XsiSpaceschemaLocation,
                               {}};

constexpr ChildField<Complemento32> kComplemento32Children[] = {
    {"TimbreFiscalDigital", Space::Tfd, {}, Opt<&Complemento32::TimbreFiscalDigital, kTimbre32>},
};
constexpr Table<Complemento32> kComplemento32{{}, {}, nullptr, kComplemento32Children};

constexpr AttrField<Comprobante32> kComprobante32Attrs[] = {
    {"LugarExpedicion", &Comprobante32::LugarExpedicion},
    {"Moneda", &Comprobante32::Moneda},
    {"TipoCambio", &Comprobante32::TipoCambio},
    {"certificado", &Comprobante32::Certificado},
    {"condicionesDePago", &Comprobante32::CondicionesDePago},
    {"descuento", &Comprobante32::Descuento},
    {"fecha", &Comprobante32::Fecha},
    {"folio", &Comprobante32::Folio},
    {"formaDePago", &Comprobante32::FormaDePago},
    {"metodoDePago", &Comprobante32::MetodoDePago},
    {"noCertificado", &Comprobante32::NoCertificado},
    {"sello", &Comprobante32::Sello},
    {"serie", &Comprobante32::Serie},
    {"subTotal", &Comprobante32::SubTotal},
    {"tipoDeComprobante", &Comprobante32::TipoDeComprobante},
    {"total", &Comprobante32::Total},
    {"version", &Comprobante32::Version},
};
constexpr XmlnsField<Comprobante32> kComprobante32Xmlns[] = {
    {"cfdi", &Comprobante32::Xmlnscfdi},
    {"xsi", &Comprobante32::Xmlnsxsi},
};
constexpr ChildField<Comprobante32> kComprobante32Children[] = {
    {"Complemento", Space::Cfdi, {}, Opt<&Comprobante32::Complemento, kComplemento32>},
    {"Conceptos", Space::Cfdi, "Concepto", Append<&Comprobante32::Conceptos, kConcepto32>},
    {"Emisor", Space::Cfdi, {}, Opt<&Comprobante32::Emisor, kEmisor32>},
    {"Impuestos", Space::Cfdi, {}, Opt<&Comprobante32::Impuestos, kImpuestos32>},
    {"Receptor", Space::Cfdi, {}, Opt<&Comprobante32::Receptor, kReceptor32>},
};
constexpr Table<Comprobante32> kComprobante32{kComprobante32Attrs, kComprobante32Xmlns,
                                    &Comprobante32::XsiSpaceschemaLocation, kComprobante32Children};

// Identification reads the root's version and the two RFCs only: below the
// root it builds the Emisor and Receptor records and skips everything else,
// which expat still checks. Tens of thousands of line items then cost nothing.
constexpr Table<Emisor32> kEmisor32Id{kEmisor32Attrs, {}, nullptr, {}};
constexpr Table<Receptor32> kReceptor32Id{kReceptor32Attrs, {}, nullptr, {}};
constexpr ChildField<Comprobante32> kComprobante32IdChildren[] = {
    {"Emisor", Space::Cfdi, {}, Opt<&Comprobante32::Emisor, kEmisor32Id>},
    {"Receptor", Space::Cfdi, {}, Opt<&Comprobante32::Receptor, kReceptor32Id>},
};
constexpr Table<Comprobante32> kComprobante32Id{{}, {}, nullptr, kComprobante32IdChildren};

// 3.3 family.
constexpr AttrField<Emisor> kEmisorAttrs[] = {
    {"Nombre", &Emisor::Nombre},
    {"RegimenFiscal", &Emisor::RegimenFiscal},
    {"Rfc", &Emisor::Rfc},
};
constexpr Table<Emisor> kEmisor{kEmisorAttrs, {}, nullptr, {}};

constexpr AttrField<Receptor> kReceptorAttrs[] = {
    {"Nombre", &Receptor::Nombre},
    {"ResidenciaFiscal", &Receptor::ResidenciaFiscal},
    {"Rfc", &Receptor::Rfc},
    {"UsoCFDI", &Receptor::UsoCFDI},
};
constexpr Table<Receptor> kReceptor{kReceptorAttrs, {}, nullptr, {}};

constexpr AttrField<Traslado> kTrasladoAttrs[] = {
    {"Base", &Traslado::Base},
    {"Importe", &Traslado::Importe},
    {"Impuesto", &Traslado::Impuesto},
    {"TasaOCuota", &Traslado::TasaOCuota},
    {"TipoFactor", &Traslado::TipoFactor},
};
constexpr Table<Traslado> kTraslado{kTrasladoAttrs, {}, nullptr, {}};
constexpr AttrField<Retencion> kRetencionAttrs[] = {
    {"Base", &Retencion::Base},
    {"Importe", &Retencion::Importe},
    {"Impuesto", &Retencion::Impuesto},
    {"TasaOCuota", &Retencion::TasaOCuota},
    {"TipoFactor", &Retencion::TipoFactor},
};
constexpr Table<Retencion> kRetencion{kRetencionAttrs, {}, nullptr, {}};

constexpr AttrField<Impuestos> kImpuestosAttrs[] = {
    {"TotalImpuestosTrasladados", &Impuestos::TotalImpuestosTrasladados},
    {"TotalImpuestosRetenidos", &Impuestos::TotalImpuestosRetenidos},
};
constexpr ChildField<Impuestos> kImpuestosChildren[] = {
    {"Traslados", Space::Cfdi, "Traslado", Append<&Impuestos::Traslados, kTraslado>},
    {"Retenciones", Space::Cfdi, "Retencion", Append<&Impuestos::Retenciones, kRetencion>},
};
constexpr Table<Impuestos> kImpuestos{kImpuestosAttrs, {}, nullptr, kImpuestosChildren};

constexpr AttrField<Concepto> kConceptoAttrs[] = {
    {"Cantidad", &Concepto::Cantidad},
    {"ClaveProdServ", &Concepto::ClaveProdServ},
    {"ClaveUnidad", &Concepto::ClaveUnidad},
    {"Descripcion", &Concepto::Descripcion},
    {"Importe", &Concepto::Importe},
    {"NoIdentificacion", &Concepto::NoIdentificacion},
    {"Unidad", &Concepto::Unidad},
    {"ValorUnitario", &Concepto::ValorUnitario},
    {"Descuento", &Concepto::Descuento},
};
constexpr ChildField<Concepto> kConceptoChildren[] = {
    {"Impuestos", Space::Cfdi, {}, Opt<&Concepto::Impuestos, kImpuestos>},
};
constexpr Table<Concepto> kConcepto{kConceptoAttrs, {}, nullptr, kConceptoChildren};

constexpr AttrField<TimbreFiscalDigital> kTimbreAttrs[] = {
    {"FechaTimbrado", &TimbreFiscalDigital::FechaTimbrado},
    {"NoCertificadoSAT", &TimbreFiscalDigital::NoCertificadoSAT},
    {"RfcProvCertif", &TimbreFiscalDigital::RfcProvCertif},
    {"SelloCFD", &TimbreFiscalDigital::SelloCFD},
    {"SelloSAT", &TimbreFiscalDigital::SelloSAT},
    {"UUID", &TimbreFiscalDigital::UUID},
    {"Version", &TimbreFiscalDigital::Version},
};
constexpr XmlnsField<TimbreFiscalDigital> kTimbreXmlns[] = {
    {"tfd", &TimbreFiscalDigital::Xmlnstfd},
    {"xsi", &TimbreFiscalDigital::Xmlnsxsi},
};
constexpr Table<TimbreFiscalDigital> kTimbre{kTimbreAttrs, kTimbreXmlns, &TimbreFiscalDigital::XsiSpaceschemaLocation, {}};

constexpr ChildField<Complemento> kComplementoChildren[] = {
    {"TimbreFiscalDigital", Space::Tfd, {}, Opt<&Complemento::TimbreFiscalDigital, kTimbre>},
};
constexpr Table<Complemento> kComplemento{{}, {}, nullptr, kComplementoChildren};

constexpr AttrField<Comprobante33> kComprobante33Attrs[] = {
    {"Certificado", &Comprobante33::Certificado},
    {"CondicionesDePago", &Comprobante33::CondicionesDePago},
    {"Fecha", &Comprobante33::Fecha},
    {"Folio", &Comprobante33::Folio},
    {"FormaPago", &Comprobante33::FormaPago},
    {"LugarExpedicion", &Comprobante33::LugarExpedicion},
    {"MetodoPago", &Comprobante33::MetodoPago},
    {"Moneda", &Comprobante33::Moneda},
    {"NoCertificado", &Comprobante33::NoCertificado},
    {"Sello", &Comprobante33::Sello},
    {"Serie", &Comprobante33::Serie},
    {"SubTotal", &Comprobante33::SubTotal},
    {"TipoDeComprobante", &Comprobante33::TipoDeComprobante},
    {"Total", &Comprobante33::Total},
    {"Version", &Comprobante33::Version},
};
constexpr XmlnsField<Comprobante33> kComprobante33Xmlns[] = {
    {"cfdi", &Comprobante33::Xmlnscfdi},
    {"xsi", &Comprobante33::Xmlnsxsi},
    {"pago10", &Comprobante33::Xmlnspago10},
    {"implocal", &Comprobante33::Xmlnsimplocal},
};
constexpr ChildField<Comprobante33> kComprobante33Children[] = {
    {"Complemento", Space::Cfdi, {}, Opt<&Comprobante33::Complemento, kComplemento>},
    {"Conceptos", Space::Cfdi, "Concepto", Append<&Comprobante33::Conceptos, kConcepto>},
    {"Emisor", Space::Cfdi, {}, Opt<&Comprobante33::Emisor, kEmisor>},
    {"Impuestos", Space::Cfdi, {}, Opt<&Comprobante33::Impuestos, kImpuestos>},
    {"Receptor", Space::Cfdi, {}, Opt<&Comprobante33::Receptor, kReceptor>},
};
constexpr Table<Comprobante33> kComprobante33{kComprobante33Attrs, kComprobante33Xmlns,
                                    &Comprobante33::XsiSpaceschemaLocation, kComprobante33Children};

constexpr ChildField<Comprobante33> kComprobante33IdChildren[] = {
    {"Emisor", Space::Cfdi, {}, Opt<&Comprobante33::Emisor, kEmisor>},
    {"Receptor", Space::Cfdi, {}, Opt<&Comprobante33::Receptor, kReceptor>},
};
constexpr Table<Comprobante33> kComprobante33Id{{}, {}, nullptr, kComprobante33IdChildren};
// clang-format on

// The compiler refuses a table entry that names another record's member, a
// child table of another type than the field holds, and a table bound to a
// record of another type.
template <class R, auto M>
concept ReadsInto = requires {
  AttrField<R>{"a", M};
};
template <class R, auto M, const auto& T>
concept OpensOne = requires {
  ChildField<R>{"a", Space::Cfdi, {}, &Opt<M, T>};
};
template <class R, auto M, const auto& T>
concept OpensEach = requires {
  ChildField<R>{"a", Space::Cfdi, "b", &Append<M, T>};
};
template <const auto& T, class R>
concept Binds = requires(R& rec) {
  Target::Into(T, rec);
};

static_assert(ReadsInto<Emisor32, &Emisor32::Rfc>);
static_assert(!ReadsInto<Emisor32, &Receptor32::Rfc>);
static_assert(OpensOne<Emisor32, &Emisor32::DomicilioFiscal, kDomicilioFiscal32>);
static_assert(!OpensOne<Emisor32, &Emisor32::DomicilioFiscal, kDomicilio32>);
static_assert(!OpensOne<Receptor32, &Emisor32::DomicilioFiscal, kDomicilioFiscal32>);
static_assert(OpensEach<Comprobante33, &Comprobante33::Conceptos, kConcepto>);
static_assert(!OpensEach<Comprobante33, &Comprobante33::Conceptos, kConcepto32>);
static_assert(!OpensOne<Comprobante33, &Comprobante33::Conceptos, kConcepto>);
static_assert(!OpensEach<Comprobante33, &Comprobante33::Emisor, kEmisor>);
static_assert(Binds<kEmisor, Emisor>);
static_assert(!Binds<kEmisor, Emisor32>);

// ---- the decoder -------------------------------------------------------------

struct Frame {
  std::array<Target, 2> slots;   // the 3.2 family's, the 3.3 family's
  std::size_t bindingsMark = 0;  // bindings_ size before this element's declarations
};

class Decoder {
 public:
  // `identify`: keep only the family that the root's version selects.
  Decoder(Comprobante32* c32, Comprobante33* c33, bool identify)
      : c32_(c32), c33_(c33), identify_(identify) {}
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder() {
    if (parser_) XML_ParserFree(parser_);
  }

  Outcome Run(std::string_view xml);
  // The error of an outcome of Run, as users see it.
  Error ErrorOf(Outcome outcome) const;
  Family Selected() const { return family_; }

 private:
  static void XMLCALL OnDecl(void* self, const XML_Char* version, const XML_Char* encoding,
                             int standalone);
  static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** atts);
  static void XMLCALL OnEnd(void* self, const XML_Char* name);
  static void XMLCALL OnEntityDecl(void* self, const XML_Char* name, int isParameter,
                                   const XML_Char* value, int valueLength, const XML_Char* base,
                                   const XML_Char* systemId, const XML_Char* publicId,
                                   const XML_Char* notationName);

  void Start(const char* name, const char** atts, int natts);
  void StartRoot(std::string_view space, std::string_view local, const Attributes& atts);
  void End();
  std::string_view ElementSpace(std::string_view qname, std::string_view& local) const;
  void Fail(Error err);
  Outcome SyntaxFault(bool atEnd);

  Comprobante32* c32_;
  Comprobante33* c33_;
  bool identify_;
  Family family_ = Family::kNone;

  std::string_view xml_;
  XML_Parser parser_ = nullptr;
  std::vector<Binding> bindings_;
  std::vector<Frame> frames_;
  std::size_t skipDepth_ = 0;  // depth inside an element that nobody decodes
  bool rootSeen_ = false;
  bool rootDone_ = false;
  Error fault_;  // set once: the first fault ends the decoding
};

std::string_view Decoder::ElementSpace(std::string_view qname, std::string_view& local) const {
  const auto colon = qname.find(':');
  if (colon == std::string_view::npos) {
    local = qname;
    return Lookup(bindings_, {});
  }
  local = qname.substr(colon + 1);
  return Lookup(bindings_, qname.substr(0, colon));
}

void Decoder::Fail(Error err) {
  if (fault_) return;
  fault_ = std::move(err);
  XML_StopParser(parser_, XML_FALSE);
}

// The fault of a declaration whose version or encoding is refused.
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

void XMLCALL Decoder::OnDecl(void* self, const XML_Char* version, const XML_Char* encoding, int) {
  auto* d = static_cast<Decoder*>(self);
  if (Error fault = DeclarationFault(version, encoding)) d->Fail(std::move(fault));
}

// Documents never need entities of their own; refusing their declarations
// takes away every expansion attack (nested or quadratic) at the root.
void XMLCALL Decoder::OnEntityDecl(void* self, const XML_Char* name, int, const XML_Char*, int,
                                   const XML_Char*, const XML_Char*, const XML_Char*,
                                   const XML_Char*) {
  auto* d = static_cast<Decoder*>(self);
  d->Fail(Error::Of("xml: entity \"" + std::string(name) + "\" declared on line " +
                    std::to_string(XML_GetCurrentLineNumber(d->parser_)) +
                    "; entity declarations are not supported"));
}

// Expat finishes the token it is on after XML_StopParser: an empty-element
// tag still gets its end event, so both handlers ignore events after a stop.
void XMLCALL Decoder::OnStart(void* self, const XML_Char* name, const XML_Char** atts) {
  auto* d = static_cast<Decoder*>(self);
  if (d->fault_ || d->rootDone_) return;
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
  if (d->fault_ || d->rootDone_) return;
  if (d->skipDepth_ != 0) {
    --d->skipDepth_;
    return;
  }
  d->End();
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
  const Attributes attributes{atts, atts + natts, &bindings_};

  if (frames_.empty()) {
    StartRoot(space, local, attributes);
    if (!fault_) frames_.back().bindingsMark = mark;
    return;
  }

  Frame next;
  next.bindingsMark = mark;
  bool wanted = false;
  const Frame& parent = frames_.back();
  for (std::size_t f = 0; f < parent.slots.size(); ++f) {
    if (!parent.slots[f]) continue;
    next.slots[f] = parent.slots[f].Child(space, local, attributes);
    wanted = wanted || next.slots[f];
  }
  if (!wanted) {
    // Declarations made here only scope this element's subtree, which is skipped.
    bindings_.resize(mark);
    skipDepth_ = 1;
    return;
  }
  frames_.push_back(next);
}

void Decoder::StartRoot(std::string_view space, std::string_view local, const Attributes& atts) {
  rootSeen_ = true;
  static constexpr std::string_view kRoot = "Comprobante";
  if (local != kRoot) {
    Fail(Error::Of("expected element type <Comprobante> but have <" + std::string(local) + ">"));
    return;
  }
  if (space != kCfdiNamespace) {
    Fail(Error::Of("expected element <Comprobante> in name space " + std::string(kCfdiNamespace) +
                   " but have " +
                   (space.empty() ? std::string("no name space") : std::string(space))));
    return;
  }
  const XmlName name{kCfdiNamespace, kRoot};
  Frame root;
  if (c32_) {
    Fill(kComprobante32, *c32_, name, atts);
    root.slots[0] = Target::Into(kComprobante32, *c32_);
  }
  if (c33_) {
    Fill(kComprobante33, *c33_, name, atts);
    root.slots[1] = Target::Into(kComprobante33, *c33_);
  }
  if (identify_) {
    // The root's attributes decide which family identification reads; the
    // other one would only be built to be thrown away.
    family_ = (c32_ && c32_->Version == "3.2")   ? Family::k32
              : (c33_ && c33_->Version == "3.3") ? Family::k33
                                                 : Family::kNone;
    root.slots[0] = family_ == Family::k32 ? Target::Into(kComprobante32Id, *c32_) : Target();
    root.slots[1] = family_ == Family::k33 ? Target::Into(kComprobante33Id, *c33_) : Target();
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

Outcome Decoder::SyntaxFault(bool atEnd) {
  const XML_Error code = XML_GetErrorCode(parser_);
  if (!rootSeen_ && ((atEnd && code == XML_ERROR_NO_ELEMENTS) || HoldsNoElement(xml_)))
    return Outcome::kNoElement;
  const std::string line = std::to_string(XML_GetCurrentLineNumber(parser_));
  const bool truncated = code == XML_ERROR_NO_ELEMENTS || code == XML_ERROR_UNCLOSED_TOKEN ||
                         code == XML_ERROR_PARTIAL_CHAR || code == XML_ERROR_UNCLOSED_CDATA_SECTION;
  fault_ = Error::Of(
      "XML syntax error on line " + line + ": " +
      (atEnd && truncated ? std::string("unexpected EOF") : std::string(XML_ErrorString(code))));
  return Outcome::kFault;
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

std::size_t LineFeeds(std::string_view s) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
}

// Checks a declaration that stood after a lead-in, on its own: its syntax as
// expat sees it, then its version and encoding. Line numbers count from the
// file's first line.
Error CheckLateDeclaration(std::string_view xml, const XmlDeclaration& decl) {
  struct Seen {
    Error fault;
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
    err = Error::Of("XML syntax error on line " + std::to_string(line) + ": " +
                    XML_ErrorString(XML_GetErrorCode(p)));
  } else if (seen.fault) {
    err = std::move(seen.fault);
  }
  XML_ParserFree(p);
  return err;
}

Outcome Decoder::Run(std::string_view xml) {
  xml_ = xml;
  // Expat would switch to UTF-16 on its first bytes whatever the declaration
  // says; the text is read as UTF-8 only, and U+0000 is no XML character.
  if (xml.starts_with("\xFF\xFE") || xml.starts_with("\xFE\xFF") ||
      (!xml.empty() && xml[0] == '\0') || (xml.size() > 1 && xml[1] == '\0')) {
    fault_ = Error::Of("XML syntax error on line 1: not UTF-8 text (UTF-16 or binary)");
    return Outcome::kFault;
  }
  // A declaration after a lead-in is checked on its own, then handed to expat
  // as blanks (its line feeds kept), so expat sees a prolog it allows and
  // counts lines as the file does.
  const XmlDeclaration decl = LateDeclaration(xml);
  std::string head;
  if (decl.end != 0) {
    if (Error err = CheckLateDeclaration(xml, decl)) {
      fault_ = std::move(err);
      return Outcome::kFault;
    }
    head.assign(xml.substr(0, decl.end));
    for (std::size_t i = decl.begin; i < decl.end; ++i) {
      if (head[i] != '\n' && head[i] != '\r') head[i] = ' ';
    }
  }

  // The encoding is fixed to UTF-8 so that expat reports the declared one to
  // OnDecl instead of acting on it.
  parser_ = XML_ParserCreate("UTF-8");
  if (!parser_) {
    fault_ = Error::Of("xml: out of memory");
    return Outcome::kFault;
  }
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
    const XML_Status status =
        XML_Parse(parser_, data, static_cast<int>(len), last ? XML_TRUE : XML_FALSE);
    pos += len;
    if (fault_) return Outcome::kFault;
    if (rootDone_) return Outcome::kDecoded;
    if (status != XML_STATUS_OK) return SyntaxFault(last);
    if (last) break;
  }
  // Expat accepted the whole text without the root ever closing.
  if (!rootSeen_) return Outcome::kNoElement;
  fault_ = Error::Of("XML syntax error on line " +
                     std::to_string(XML_GetCurrentLineNumber(parser_)) + ": unexpected EOF");
  return Outcome::kFault;
}

Error Decoder::ErrorOf(Outcome outcome) const {
  switch (outcome) {
    case Outcome::kDecoded:
      return {};
    case Outcome::kNoElement:
      // What a table row and the command line show for such a file.
      return Error::Of("EOF");
    case Outcome::kFault:
      break;
  }
  return fault_;
}

}  // namespace

Error DecodeComprobantes(std::string_view xml, Comprobante32* out32, Comprobante33* out33) {
  Decoder decoder(out32, out33, false);
  const Outcome outcome = decoder.Run(xml);
  Error err = decoder.ErrorOf(outcome);
  if (outcome != Outcome::kDecoded) {
    if (out32) *out32 = Comprobante32{};
    if (out33) *out33 = Comprobante33{};
  }
  return err;
}

Error DecodeComprobante32(std::string_view xml, Comprobante32& out) {
  return DecodeComprobantes(xml, &out, nullptr);
}

Error DecodeComprobante33(std::string_view xml, Comprobante33& out) {
  return DecodeComprobantes(xml, nullptr, &out);
}

Error DecodeForIdentification(std::string_view xml, Identified& out) {
  Decoder decoder(&out.c32, &out.c33, true);
  out.outcome = decoder.Run(xml);
  out.family = out.outcome == Outcome::kDecoded ? decoder.Selected() : Family::kNone;
  return decoder.ErrorOf(out.outcome);
}

}  // namespace novu::files
