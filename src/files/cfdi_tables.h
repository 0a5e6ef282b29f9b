#pragma once

// The record tables identification reads a CFDI 3.2, 3.3 or 4.0 document
// with, and the compile-time checks that they bind each field to its own
// record. Only the decoder includes it.

#include "files/cfdi.h"
#include "files/decode_table.h"

namespace novu::files::decode {

// The tables keep one field per line, in the order of the documents' element
// tables, which is easier to check against them than packed columns.
// clang-format off
// Identification reads the root's version, the two RFCs and the stamp's UUID
// only: below the root it builds the Emisor and Receptor records and the
// stamp, and skips everything else, which expat still checks. Tens of
// thousands of line items then cost nothing. The UUID is the first stamp's
// that carries one (FirstWith), where the full records follow the last.
// 3.2 family.
constexpr AttrField<Emisor32> kEmisor32IdAttrs[] = {{"rfc", &Emisor32::Rfc}};
constexpr Table<Emisor32> kEmisor32Id{kEmisor32IdAttrs, {}, nullptr, {}};
constexpr AttrField<Receptor32> kReceptor32IdAttrs[] = {{"rfc", &Receptor32::Rfc}};
constexpr Table<Receptor32> kReceptor32Id{kReceptor32IdAttrs, {}, nullptr, {}};
constexpr AttrField<TimbreFiscalDigital32> kTimbre32IdAttrs[] = {{"UUID", &TimbreFiscalDigital32::UUID}};
constexpr Table<TimbreFiscalDigital32> kTimbre32Id{kTimbre32IdAttrs, {}, nullptr, {}};
constexpr ChildField<Complemento32> kComplemento32IdChildren[] = {
    {"TimbreFiscalDigital", Space::Tfd, {}, FirstWith<&Complemento32::TimbreFiscalDigital, kTimbre32Id, &TimbreFiscalDigital32::UUID>},
};
constexpr Table<Complemento32> kComplemento32Id{{}, {}, nullptr, kComplemento32IdChildren};
constexpr AttrField<Comprobante32> kComprobante32IdAttrs[] = {{"version", &Comprobante32::Version}};
constexpr ChildField<Comprobante32> kComprobante32IdChildren[] = {
    {"Complemento", Space::Cfdi, {}, Opt<&Comprobante32::Complemento, kComplemento32Id>},
    {"Emisor", Space::Cfdi, {}, Opt<&Comprobante32::Emisor, kEmisor32Id>},
    {"Receptor", Space::Cfdi, {}, Opt<&Comprobante32::Receptor, kReceptor32Id>},
};
constexpr Table<Comprobante32> kComprobante32Id{kComprobante32IdAttrs, {}, nullptr, kComprobante32IdChildren};

// 3.3 family.
constexpr AttrField<Emisor> kEmisorIdAttrs[] = {{"Rfc", &Emisor::Rfc}};
constexpr Table<Emisor> kEmisorId{kEmisorIdAttrs, {}, nullptr, {}};
constexpr AttrField<Receptor> kReceptorIdAttrs[] = {{"Rfc", &Receptor::Rfc}};
constexpr Table<Receptor> kReceptorId{kReceptorIdAttrs, {}, nullptr, {}};
constexpr AttrField<TimbreFiscalDigital> kTimbreIdAttrs[] = {{"UUID", &TimbreFiscalDigital::UUID}};
constexpr Table<TimbreFiscalDigital> kTimbreId{kTimbreIdAttrs, {}, nullptr, {}};
constexpr ChildField<Complemento> kComplementoIdChildren[] = {
    {"TimbreFiscalDigital", Space::Tfd, {}, FirstWith<&Complemento::TimbreFiscalDigital, kTimbreId, &TimbreFiscalDigital::UUID>},
};
constexpr Table<Complemento> kComplementoId{{}, {}, nullptr, kComplementoIdChildren};
constexpr AttrField<Comprobante33> kComprobante33IdAttrs[] = {{"Version", &Comprobante33::Version}};
constexpr ChildField<Comprobante33> kComprobante33IdChildren[] = {
    {"Complemento", Space::Cfdi, {}, Opt<&Comprobante33::Complemento, kComplementoId>},
    {"Emisor", Space::Cfdi, {}, Opt<&Comprobante33::Emisor, kEmisorId>},
    {"Receptor", Space::Cfdi, {}, Opt<&Comprobante33::Receptor, kReceptorId>},
};
constexpr Table<Comprobante33> kComprobante33Id{kComprobante33IdAttrs, {}, nullptr, kComprobante33IdChildren};

// 4.0 family: the records hold only what is read, so identification and the
// full decoding share these tables.
constexpr AttrField<Emisor40> kEmisor40Attrs[] = {{"Rfc", &Emisor40::Rfc}};
constexpr Table<Emisor40> kEmisor40{kEmisor40Attrs, {}, nullptr, {}};
constexpr AttrField<Receptor40> kReceptor40Attrs[] = {{"Rfc", &Receptor40::Rfc}};
constexpr Table<Receptor40> kReceptor40{kReceptor40Attrs, {}, nullptr, {}};
constexpr AttrField<TimbreFiscalDigital40> kTimbre40Attrs[] = {{"UUID", &TimbreFiscalDigital40::UUID}};
constexpr Table<TimbreFiscalDigital40> kTimbre40{kTimbre40Attrs, {}, nullptr, {}};
constexpr ChildField<Complemento40> kComplemento40Children[] = {
    {"TimbreFiscalDigital", Space::Tfd, {}, FirstWith<&Complemento40::TimbreFiscalDigital, kTimbre40, &TimbreFiscalDigital40::UUID>},
};
constexpr Table<Complemento40> kComplemento40{{}, {}, nullptr, kComplemento40Children};
constexpr AttrField<Comprobante40> kComprobante40Attrs[] = {{"Version", &Comprobante40::Version}};
constexpr ChildField<Comprobante40> kComprobante40Children[] = {
    {"Complemento", Space::Cfdi4, {}, Opt<&Comprobante40::Complemento, kComplemento40>},
    {"Emisor", Space::Cfdi4, {}, Opt<&Comprobante40::Emisor, kEmisor40>},
    {"Receptor", Space::Cfdi4, {}, Opt<&Comprobante40::Receptor, kReceptor40>},
};
constexpr Table<Comprobante40> kComprobante40{kComprobante40Attrs, {}, nullptr, kComprobante40Children};
// clang-format on

static_assert(ReadsInto<Emisor32, &Emisor32::Rfc>);
static_assert(!ReadsInto<Emisor32, &Receptor32::Rfc>);
static_assert(OpensOne<Comprobante32, &Comprobante32::Emisor, kEmisor32Id>);
static_assert(!OpensOne<Comprobante32, &Comprobante32::Emisor, kReceptor32Id>);
static_assert(!OpensOne<Comprobante33, &Comprobante32::Emisor, kEmisor32Id>);
static_assert(!OpensEach<Comprobante33, &Comprobante33::Emisor, kEmisorId>);
static_assert(Binds<kEmisorId, Emisor>);
static_assert(!Binds<kEmisorId, Emisor40>);
static_assert(!OpensOne<Comprobante40, &Comprobante40::Emisor, kEmisorId>);
static_assert(!Binds<kEmisorId, Emisor32>);

}  // namespace novu::files::decode
