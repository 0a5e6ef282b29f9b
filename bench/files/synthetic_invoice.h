#pragma once
// The text of a generated invoice, as a 3.3 or a 4.0 of the same content: the
// root's namespace and version and a few attributes differ, the line items do
// not. The benchmarks compare the two versions on these like-for-like texts.

#include <cstdio>
#include <string>

namespace novu::bench {

// The root's start tag and the parties; `version` is "3.3" or "4.0".
inline std::string InvoiceHead(const std::string& version) {
  const bool v4 = version == "4.0";
  const std::string ns = v4 ? "http://www.sat.gob.mx/cfd/4" : "http://www.sat.gob.mx/cfd/3";
  const std::string xsd = v4 ? "http://www.sat.gob.mx/sitio_internet/cfd/4/cfdv40.xsd"
                             : "http://www.sat.gob.mx/sitio_internet/cfd/3/cfdv33.xsd";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<cfdi:Comprobante xmlns:cfdi=\"" +
         ns +
         "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" "
         "xsi:schemaLocation=\"" +
         ns + " " + xsd + "\" Version=\"" + version +
         "\" Serie=\"B\" Folio=\"1\" Fecha=\"2026-05-01T10:00:00\" FormaPago=\"03\" "
         "NoCertificado=\"30001000000300023708\" Moneda=\"MXN\" TipoDeComprobante=\"I\" "
         "MetodoPago=\"PUE\" LugarExpedicion=\"06000\" SubTotal=\"0.00\" Total=\"0.00\"" +
         (v4 ? " Exportacion=\"01\"" : "") + " Sello=\"" + std::string(344, 'S') +
         "\" Certificado=\"" + std::string(1800, 'C') +
         "\">\n"
         "  <cfdi:Emisor Rfc=\"AAA010101AAA\" Nombre=\"Distribuidora de Prueba SA de CV\" "
         "RegimenFiscal=\"601\"/>\n"
         "  <cfdi:Receptor Rfc=\"XAXX010101000\" Nombre=\"PUBLICO EN GENERAL\" " +
         (v4 ? "DomicilioFiscalReceptor=\"06000\" RegimenFiscalReceptor=\"616\" UsoCFDI=\"S01\""
             : "UsoCFDI=\"G03\"") +
         "/>\n  <cfdi:Conceptos>\n";
}

// Line item `n`, with its taxes.
inline std::string InvoiceConcepto(long n) {
  char buf[1400];
  std::snprintf(
      buf, sizeof buf,
      "    <cfdi:Concepto ClaveProdServ=\"43211500\" NoIdentificacion=\"SKU-%08ld\" "
      "Cantidad=\"%ld.000000\" ClaveUnidad=\"H87\" Unidad=\"Pieza\" Descripcion=\"Articulo de "
      "inventario %ld, equipo de computo portatil con accesorios, garantia de un anio y envio "
      "incluido\" ValorUnitario=\"1250.50\" Importe=\"%ld.50\" Descuento=\"0.00\">\n"
      "      <cfdi:Impuestos>\n"
      "        <cfdi:Traslados>\n"
      "          <cfdi:Traslado Base=\"1250.50\" Impuesto=\"002\" TipoFactor=\"Tasa\" "
      "TasaOCuota=\"0.160000\" Importe=\"200.08\"/>\n"
      "        </cfdi:Traslados>\n"
      "        <cfdi:Retenciones>\n"
      "          <cfdi:Retencion Base=\"1250.50\" Impuesto=\"001\" TipoFactor=\"Tasa\" "
      "TasaOCuota=\"0.100000\" Importe=\"125.05\"/>\n"
      "        </cfdi:Retenciones>\n"
      "      </cfdi:Impuestos>\n"
      "    </cfdi:Concepto>\n",
      n, n % 10 + 1, n, (n % 10 + 1) * 1250);
  return buf;
}

// The end of the line items, the totals and the stamp, and the root's end tag.
inline std::string InvoiceTail(long n) {
  char uuid[40];
  std::snprintf(uuid, sizeof uuid, "%08lX-DA6D-11EF-A83D-00155D012007", n);
  return "  </cfdi:Conceptos>\n"
         "  <cfdi:Impuestos TotalImpuestosTrasladados=\"0.00\"/>\n"
         "  <cfdi:Complemento>\n"
         "    <tfd:TimbreFiscalDigital Version=\"1.1\" UUID=\"" +
         std::string(uuid) +
         "\" FechaTimbrado=\"2026-05-01T10:00:05\" RfcProvCertif=\"SAT970701NN3\" SelloCFD=\"" +
         std::string(344, 'S') + "\" NoCertificadoSAT=\"00001000000504465028\" SelloSAT=\"" +
         std::string(344, 'T') +
         "\"/>\n"
         "  </cfdi:Complemento>\n"
         "</cfdi:Comprobante>\n";
}

}  // namespace novu::bench
