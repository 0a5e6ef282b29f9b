/*
 * Maps the XML of a whole CFDI 3.2 or 3.3 document onto the reference records as constant data. A
 * Table holds, in this order, an element's attributes, its namespace declarations, the member for
 * its schema location (or null) and its child elements. A child entry names the member it opens
 * and the table that fills it, so the nested tables are all reached from kComprobante32 and
 * kComprobante33, which the decoder is given. Because an entry refers to its child's table by
 * name, that table must be declared first: leaves come before parents.
 */
#pragma once

// The record tables of the whole CFDI 3.2 and 3.3 documents, and the
// compile-time checks that they bind each field to its own record. Only the
// reference decoders include it.

#include "files/decode_table.h"
#include "reference/cfdi_full.h"

namespace novu::reference::full {

using namespace files::decode;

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
// A leaf element: the empty braces and the null say that it has no namespace declaration, schema
// location or child to keep.
constexpr Table<DomicilioFiscal32> kDomicilioFiscal32{kDomicilioFiscal32Attrs, {}, nullptr, {}};

// Spelled with a capital, unlike most of the 3.2 attributes. XML names are case-sensitive, so the
// text has to follow the document exactly.
constexpr AttrField<RegimenFiscal32> kRegimenFiscal32Attrs[] = {{"Regimen", &RegimenFiscal32::Regimen}};
constexpr Table<RegimenFiscal32> kRegimenFiscal32{kRegimenFiscal32Attrs, {}, nullptr, {}};

// Rfc is inherited from files::Emisor32. A pointer to a base's member converts implicitly to one
// of the derived record, so inherited and added fields can share one list.
constexpr AttrField<Emisor32> kEmisor32Attrs[] = {
    {"nombre", &Emisor32::Nombre},
    {"rfc", &Emisor32::Rfc},
};
// Opt serves a member held in a std::optional, which keeps a missing element apart from one that
// is present but has no attributes. The third column is empty because the element is itself the
// record, not a wrapper round a list.
constexpr ChildField<Emisor32> kEmisor32Children[] = {
    {"DomicilioFiscal", Space::Cfdi, {}, Opt<&Emisor32::DomicilioFiscal, kDomicilioFiscal32>},
    {"RegimenFiscal", Space::Cfdi, {}, Opt<&Emisor32::RegimenFiscal, kRegimenFiscal32>},
};
constexpr Table<Emisor32> kEmisor32{kEmisor32Attrs, {}, nullptr, kEmisor32Children};

// Like the issuer's address but without noInterior, for which Domicilio32 has no member. The two
// records are unrelated types, so each needs its own table.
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

// InformacionAduanera32 and CuentaPredial32 both read an attribute called numero; only the record
// type in the member pointer tells their tables apart.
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
// Taxes have no entry here because Concepto32 has no member for them: in the 3.2 model they are
// read only under the root, while a 3.3 line has its own.
constexpr ChildField<Concepto32> kConcepto32Children[] = {
    {"InformacionAduanera", Space::Cfdi, {}, Opt<&Concepto32::InformacionAduanera, kInformacionAduanera32>},
    {"CuentaPredial", Space::Cfdi, {}, Opt<&Concepto32::CuentaPredial, kCuentaPredial32>},
};
constexpr Table<Concepto32> kConcepto32{kConcepto32Attrs, {}, nullptr, kConcepto32Children};

// Traslado32 and Retencion32 have the same fields but are distinct types, so the member pointers
// of one cannot be applied to the other.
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
// The third column names the repeated item inside the wrapper element: two Traslado elements
// within Traslados append two Traslado32 records. The wrapper has no record of its own, so an
// empty Traslados and a missing one both leave the vector empty.
constexpr ChildField<Impuestos32> kImpuestos32Children[] = {
    {"Traslados", Space::Cfdi, "Traslado", Append<&Impuestos32::Traslados, kTraslado32>},
    {"Retenciones", Space::Cfdi, "Retencion", Append<&Impuestos32::Retenciones, kRetencion32>},
};
constexpr Table<Impuestos32> kImpuestos32{kImpuestos32Attrs, {}, nullptr, kImpuestos32Children};

// UUID is the field inherited from the programs' record; the others belong to the full stamp.
// Capital and small initials are mixed in these names, so check each one when editing.
constexpr AttrField<TimbreFiscalDigital32> kTimbre32Attrs[] = {
    {"FechaTimbrado", &TimbreFiscalDigital32::FechaTimbrado},
    {"UUID", &TimbreFiscalDigital32::UUID},
    {"noCertificadoSAT", &TimbreFiscalDigital32::NoCertificadoSAT},
    {"selloCFD", &TimbreFiscalDigital32::SelloCFD},
    {"selloSAT", &TimbreFiscalDigital32::SelloSAT},
    {"version", &TimbreFiscalDigital32::Version},
};
// The key is the declared prefix: the value of xmlns:tfd goes to Xmlnstfd. There is no xsi entry
// because this record, unlike the 3.3 stamp, has no member for it.
constexpr XmlnsField<TimbreFiscalDigital32> kTimbre32Xmlns[] = {{"tfd", &TimbreFiscalDigital32::Xmlnstfd}};
constexpr Table<TimbreFiscalDigital32> kTimbre32{kTimbre32Attrs, kTimbre32Xmlns, &TimbreFiscalDigital32::XsiSpaceschemaLocation,
                               {}};

// The stamp has a namespace of its own, hence Space::Tfd inside a Space::Cfdi parent. With Cfdi
// here the stamp would not match, and the UUID would be lost.
constexpr ChildField<Complemento32> kComplemento32Children[] = {
    {"TimbreFiscalDigital", Space::Tfd, {}, Opt<&Complemento32::TimbreFiscalDigital, kTimbre32>},
};
constexpr Table<Complemento32> kComplemento32{{}, {}, nullptr, kComplemento32Children};

// The record's 20 string members are spread over three places: 17 here, two in the xmlns list and
// the schema location in the Table itself. A string member added to the record stays empty until
// it gets an entry.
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
// Conceptos uses Append although it is a deque and the tax lists are vectors; what matters is that
// the member is a sequence and not an optional.
constexpr ChildField<Comprobante32> kComprobante32Children[] = {
    {"Complemento", Space::Cfdi, {}, Opt<&Comprobante32::Complemento, kComplemento32>},
    {"Conceptos", Space::Cfdi, "Concepto", Append<&Comprobante32::Conceptos, kConcepto32>},
    {"Emisor", Space::Cfdi, {}, Opt<&Comprobante32::Emisor, kEmisor32>},
    {"Impuestos", Space::Cfdi, {}, Opt<&Comprobante32::Impuestos, kImpuestos32>},
    {"Receptor", Space::Cfdi, {}, Opt<&Comprobante32::Receptor, kReceptor32>},
};
// The 3.2 starting point: FullRoots fills the root's own attributes through this table, then hands
// it on with the record as the target for what lies inside the root.
constexpr Table<Comprobante32> kComprobante32{kComprobante32Attrs, kComprobante32Xmlns,
                                    &Comprobante32::XsiSpaceschemaLocation, kComprobante32Children};

// 3.3 family.
constexpr AttrField<Emisor> kEmisorAttrs[] = {
    {"Nombre", &Emisor::Nombre},
    {"RegimenFiscal", &Emisor::RegimenFiscal},
    {"Rfc", &Emisor::Rfc},
};
// No children, unlike kEmisor32: RegimenFiscal is an attribute in 3.3, where 3.2 has an element of
// that name.
constexpr Table<Emisor> kEmisor{kEmisorAttrs, {}, nullptr, {}};

constexpr AttrField<Receptor> kReceptorAttrs[] = {
    {"Nombre", &Receptor::Nombre},
    {"ResidenciaFiscal", &Receptor::ResidenciaFiscal},
    {"Rfc", &Receptor::Rfc},
    {"UsoCFDI", &Receptor::UsoCFDI},
};
constexpr Table<Receptor> kReceptor{kReceptorAttrs, {}, nullptr, {}};

// The 3.2 tax tables cannot be reused: tasa has become TasaOCuota, the initials are capitals, and
// Base and TipoFactor are new.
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
// Used at two levels, by each Concepto for its own taxes and by Comprobante33 for the document's.
// Each use opens a separate member, so the two sets do not mix.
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

// The 3.2 complement has an entry with the same name and space, so when both families decode one
// text, the same stamp element fills each record through its own table.
constexpr ChildField<Complemento> kComplementoChildren[] = {
    {"TimbreFiscalDigital", Space::Tfd, {}, Opt<&Complemento::TimbreFiscalDigital, kTimbre>},
};
constexpr Table<Complemento> kComplemento{{}, {}, nullptr, kComplementoChildren};

// TipoCambio and Descuento, present in the 3.2 list, have no entry because Comprobante33 has no
// such members. FormaPago and MetodoPago also lack the "De" of their 3.2 names.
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
// For pago10 and implocal only the declaration on the root is kept; no child entry in these tables
// reads an element of either namespace.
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

// clang-format on

static_assert(ReadsInto<Emisor32, &Emisor32::Rfc>);
// Both members are strings named Rfc, but this one belongs to files::Receptor32, which is no base
// of Emisor32.
static_assert(!ReadsInto<Emisor32, &Receptor32::Rfc>);
static_assert(OpensOne<Emisor32, &Emisor32::DomicilioFiscal, kDomicilioFiscal32>);
// The two address records are nearly alike, so a mix-up is easy to overlook by eye; the table has
// to be for the very type the optional holds.
static_assert(!OpensOne<Emisor32, &Emisor32::DomicilioFiscal, kDomicilio32>);
// Member and table agree here, but the member's owner is the issuer, not the receiver.
static_assert(!OpensOne<Receptor32, &Emisor32::DomicilioFiscal, kDomicilioFiscal32>);
static_assert(OpensEach<Comprobante33, &Comprobante33::Conceptos, kConcepto>);
// The table must also fit the list's element type: a 3.2 line cannot be appended to the 3.3 list.
static_assert(!OpensEach<Comprobante33, &Comprobante33::Conceptos, kConcepto32>);
// This check and the next keep the two kinds of opening apart: Conceptos is a sequence and Emisor
// an optional, so neither can be opened the other's way.
static_assert(!OpensOne<Comprobante33, &Comprobante33::Conceptos, kConcepto>);
static_assert(!OpensEach<Comprobante33, &Comprobante33::Emisor, kEmisor>);
static_assert(Binds<kEmisor, Emisor>);
static_assert(!Binds<kEmisor, files::Emisor40>);
// Nor does a derived record's table bind its base: it writes Nombre and RegimenFiscal, which
// files::Emisor does not hold.
static_assert(!Binds<kEmisor, files::Emisor>);
static_assert(!Binds<kEmisor, Emisor32>);

}  // namespace novu::reference::full
