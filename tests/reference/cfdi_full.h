#pragma once

// The whole document model of CFDI 3.2 and 3.3, and the full decoders of the
// three versions: the reference the programs' identification (files/cfdi.h)
// is held to. The decoder tests and the CFDI fuzzer decode the same bytes
// both ways and check that identification reaches the same outcome, error,
// RFCs and UUID as decoding the whole document in the family of the root's
// namespace. Nothing the programs run uses it.
//
// Field order follows the documents' element tables. Where a 3.3 record has the
// same name as its field (Emisor, Receptor, Impuestos...), the type is written
// qualified so the member does not change the meaning of the name in its class.
// The 4.0 records hold only what is read, so they are the programs' own; the
// 3.x issuer, receiver and stamp extend the programs' records, which hold the
// RFC or the UUID and the element's name, with the rest of their fields, and
// the complement is the programs' own around the full stamp.

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "files/cfdi.h"

namespace novu::reference {

using files::XmlName;

using files::Comprobante40;

// ---- 3.2 family -------------------------------------------------------------

struct DomicilioFiscal32 {
  std::string Calle;
  std::string CodigoPostal;
  std::string Colonia;
  std::string Estado;
  std::string Municipio;
  std::string NoExterior;
  std::string NoInterior;
  std::string Pais;
  XmlName XMLName;
  friend bool operator==(const DomicilioFiscal32&, const DomicilioFiscal32&) = default;
};

struct RegimenFiscal32 {
  std::string Regimen;
  XmlName XMLName;
  friend bool operator==(const RegimenFiscal32&, const RegimenFiscal32&) = default;
};

struct Emisor32 : files::Emisor32 {
  std::string Nombre;
  std::optional<DomicilioFiscal32> DomicilioFiscal;
  std::optional<RegimenFiscal32> RegimenFiscal;
  friend bool operator==(const Emisor32&, const Emisor32&) = default;
};

struct Domicilio32 {
  std::string Calle;
  std::string CodigoPostal;
  std::string Colonia;
  std::string Estado;
  std::string Municipio;
  std::string NoExterior;
  std::string Pais;
  XmlName XMLName;
  friend bool operator==(const Domicilio32&, const Domicilio32&) = default;
};

struct Receptor32 : files::Receptor32 {
  std::string Nombre;
  std::optional<Domicilio32> Domicilio;
  friend bool operator==(const Receptor32&, const Receptor32&) = default;
};

struct InformacionAduanera32 {
  std::string Numero;
  XmlName XMLName;
  friend bool operator==(const InformacionAduanera32&, const InformacionAduanera32&) = default;
};

struct CuentaPredial32 {
  std::string Numero;
  XmlName XMLName;
  friend bool operator==(const CuentaPredial32&, const CuentaPredial32&) = default;
};

struct Concepto32 {
  std::string Cantidad;
  std::string Descripcion;
  std::string Importe;
  std::string NoIdentificacion;
  std::string Unidad;
  std::string ValorUnitario;
  std::optional<InformacionAduanera32> InformacionAduanera;
  std::optional<CuentaPredial32> CuentaPredial;
  XmlName XMLName;
  friend bool operator==(const Concepto32&, const Concepto32&) = default;
};

struct Traslado32 {
  std::string Importe;
  std::string Impuesto;
  std::string Tasa;
  XmlName XMLName;
  friend bool operator==(const Traslado32&, const Traslado32&) = default;
};

struct Retencion32 {
  std::string Importe;
  std::string Impuesto;
  std::string Tasa;
  XmlName XMLName;
  friend bool operator==(const Retencion32&, const Retencion32&) = default;
};

struct Impuestos32 {
  std::string TotalImpuestosRetenidos;
  std::string TotalImpuestosTrasladados;
  std::vector<Traslado32> Traslados;
  std::vector<Retencion32> Retenciones;
  XmlName XMLName;
  friend bool operator==(const Impuestos32&, const Impuestos32&) = default;
};

struct TimbreFiscalDigital32 : files::TimbreFiscalDigital32 {
  std::string FechaTimbrado;
  std::string NoCertificadoSAT;
  std::string XsiSpaceschemaLocation;
  std::string SelloCFD;
  std::string SelloSAT;
  std::string Xmlnstfd;
  std::string Version;
  friend bool operator==(const TimbreFiscalDigital32&, const TimbreFiscalDigital32&) = default;
};

using Complemento32 = files::ComplementoOf<TimbreFiscalDigital32>;

struct Comprobante32 {
  std::string LugarExpedicion;
  std::string Moneda;
  std::string TipoCambio;
  std::string Certificado;
  std::string Xmlnscfdi;
  std::string CondicionesDePago;
  std::string Descuento;
  std::string Fecha;
  std::string Folio;
  std::string FormaDePago;
  std::string MetodoDePago;
  std::string NoCertificado;
  std::string XsiSpaceschemaLocation;
  std::string Sello;
  std::string Serie;
  std::string SubTotal;
  std::string TipoDeComprobante;
  std::string Total;
  std::string Version;
  std::string Xmlnsxsi;
  std::optional<Complemento32> Complemento;
  std::deque<Concepto32> Conceptos;  // see Comprobante33::Conceptos
  std::optional<Emisor32> Emisor;
  std::optional<Impuestos32> Impuestos;
  std::optional<Receptor32> Receptor;
  XmlName XMLName;
  friend bool operator==(const Comprobante32&, const Comprobante32&) = default;
};

// ---- 3.3 family -------------------------------------------------------------

struct Emisor : files::Emisor {
  std::string Nombre;
  std::string RegimenFiscal;
  friend bool operator==(const Emisor&, const Emisor&) = default;
};

struct Receptor : files::Receptor {
  std::string Nombre;
  std::string ResidenciaFiscal;
  std::string UsoCFDI;
  friend bool operator==(const Receptor&, const Receptor&) = default;
};

struct Traslado {
  std::string Base;
  std::string Importe;
  std::string Impuesto;
  std::string TasaOCuota;
  std::string TipoFactor;
  XmlName XMLName;
  friend bool operator==(const Traslado&, const Traslado&) = default;
};

struct Retencion {
  std::string Base;
  std::string Importe;
  std::string Impuesto;
  std::string TasaOCuota;
  std::string TipoFactor;
  XmlName XMLName;
  friend bool operator==(const Retencion&, const Retencion&) = default;
};

struct Impuestos {
  std::string TotalImpuestosTrasladados;
  std::string TotalImpuestosRetenidos;
  std::vector<reference::Traslado> Traslados;
  std::vector<reference::Retencion> Retenciones;
  XmlName XMLName;
  friend bool operator==(const Impuestos&, const Impuestos&) = default;
};

struct Concepto {
  std::string Cantidad;
  std::string ClaveProdServ;
  std::string ClaveUnidad;
  std::string Descripcion;
  std::string Importe;
  std::string NoIdentificacion;
  std::string Unidad;
  std::string ValorUnitario;
  std::string Descuento;
  std::optional<reference::Impuestos> Impuestos;
  XmlName XMLName;
  friend bool operator==(const Concepto&, const Concepto&) = default;
};

struct TimbreFiscalDigital : files::TimbreFiscalDigital {
  std::string FechaTimbrado;
  std::string NoCertificadoSAT;
  std::string RfcProvCertif;
  std::string SelloCFD;
  std::string SelloSAT;
  std::string Version;
  std::string XsiSpaceschemaLocation;
  std::string Xmlnstfd;
  std::string Xmlnsxsi;
  friend bool operator==(const TimbreFiscalDigital&, const TimbreFiscalDigital&) = default;
};

using Complemento = files::ComplementoOf<reference::TimbreFiscalDigital>;

struct Comprobante33 {
  std::string Certificado;
  std::string CondicionesDePago;
  std::string Fecha;
  std::string Folio;
  std::string FormaPago;
  std::string LugarExpedicion;
  std::string MetodoPago;
  std::string Moneda;
  std::string NoCertificado;
  std::string Sello;
  std::string Serie;
  std::string SubTotal;
  std::string TipoDeComprobante;
  std::string Total;
  std::string Version;
  std::string Xmlnscfdi;
  std::string XsiSpaceschemaLocation;
  std::string Xmlnsxsi;
  std::string Xmlnspago10;
  std::string Xmlnsimplocal;
  std::optional<reference::Complemento> Complemento;
  // Line items can run to tens of thousands: a deque grows without moving
  // them, where a vector's reallocation briefly holds two copies of the list.
  std::deque<reference::Concepto> Conceptos;
  std::optional<reference::Emisor> Emisor;
  std::optional<reference::Impuestos> Impuestos;
  std::optional<reference::Receptor> Receptor;
  XmlName XMLName;
  friend bool operator==(const Comprobante33&, const Comprobante33&) = default;
};

// ---- decoding ----------------------------------------------------------------

// Decodes a whole XML text into a fresh record. On failure the record is left
// default-constructed and the error carries the reason. The 3.x records are
// read from a root in the version 3 namespace, the 4.0 record from one in the
// version 4 namespace; a root in the other one fails as any foreign root does.
Error DecodeComprobante32(std::string_view xml, Comprobante32& out);
Error DecodeComprobante33(std::string_view xml, Comprobante33& out);
Error DecodeComprobante40(std::string_view xml, Comprobante40& out);

// Decodes the text once into both 3.x families (either pointer may be null).
// The result equals the two separate decodings above: both records see the
// same elements and both fail on the same faults.
Error DecodeComprobantes(std::string_view xml, Comprobante32* out32, Comprobante33* out33);

}  // namespace novu::reference
