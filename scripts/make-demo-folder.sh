#!/usr/bin/env bash
# Writes a small demo folder of invoices as an accountant has them today:
# mostly CFDI 4.0, a few older 3.3 and 3.2 ones, most with a PDF twin, one
# subfolder, one invoice saved twice ("... (1).xml") and exactly one XML file
# that is not a CFDI.
# The demo login's accounts are AAA010101AAA and BBB020202BBB.
# Usage: scripts/make-demo-folder.sh DIR   (re-running rewrites the same files)
set -euo pipefail
if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir=$1
mkdir -p "$dir/proveedores"

# write FILE: stdin to FILE through a temporary file, so that a re-run never
# leaves a half-written invoice behind.
write() {
  local tmp
  tmp=$(mktemp "$1.XXXXXX")
  cat >"$tmp"
  mv -f "$tmp" "$1"
}

# cfdi40 FILE SERIE FOLIO FECHA EMISOR EMISOR_NOMBRE RECEPTOR RECEPTOR_NOMBRE RECEPTOR_CP UUID IMPORTE IVA TOTAL
# Names are written as the tax certificate has them, without the company
# type, and the receiver carries its postcode and regime, as 4.0 asks.
cfdi40() {
  write "$1" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/4" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="http://www.sat.gob.mx/cfd/4 http://www.sat.gob.mx/sitio_internet/cfd/4/cfdv40.xsd" Version="4.0" Serie="$2" Folio="$3" Fecha="$4" FormaPago="03" NoCertificado="30001000000500003416" SubTotal="${11}" Moneda="MXN" Total="${13}" TipoDeComprobante="I" Exportacion="01" MetodoPago="PUE" LugarExpedicion="06600" Sello="ZGVtbw==" Certificado="ZGVtbw==">
  <cfdi:Emisor Rfc="$5" Nombre="$6" RegimenFiscal="601"/>
  <cfdi:Receptor Rfc="$7" Nombre="$8" DomicilioFiscalReceptor="$9" RegimenFiscalReceptor="601" UsoCFDI="G03"/>
  <cfdi:Conceptos>
    <cfdi:Concepto ClaveProdServ="84111506" Cantidad="1" ClaveUnidad="E48" Unidad="Servicio" Descripcion="Servicios de contabilidad" ValorUnitario="${11}" Importe="${11}" ObjetoImp="02">
      <cfdi:Impuestos>
        <cfdi:Traslados>
          <cfdi:Traslado Base="${11}" Impuesto="002" TipoFactor="Tasa" TasaOCuota="0.160000" Importe="${12}"/>
        </cfdi:Traslados>
      </cfdi:Impuestos>
    </cfdi:Concepto>
  </cfdi:Conceptos>
  <cfdi:Impuestos TotalImpuestosTrasladados="${12}">
    <cfdi:Traslados>
      <cfdi:Traslado Base="${11}" Impuesto="002" TipoFactor="Tasa" TasaOCuota="0.160000" Importe="${12}"/>
    </cfdi:Traslados>
  </cfdi:Impuestos>
  <cfdi:Complemento>
    <tfd:TimbreFiscalDigital xmlns:tfd="http://www.sat.gob.mx/TimbreFiscalDigital" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="http://www.sat.gob.mx/TimbreFiscalDigital http://www.sat.gob.mx/sitio_internet/cfd/TimbreFiscalDigital/TimbreFiscalDigitalv11.xsd" Version="1.1" UUID="${10}" FechaTimbrado="$4" RfcProvCertif="SAT970701NN3" SelloCFD="ZGVtbw==" NoCertificadoSAT="30001000000500003456" SelloSAT="ZGVtbw=="/>
  </cfdi:Complemento>
</cfdi:Comprobante>
XML
}

# cfdi33 FILE SERIE FOLIO EMISOR EMISOR_NOMBRE RECEPTOR RECEPTOR_NOMBRE UUID IMPORTE IVA TOTAL
cfdi33() {
  write "$1" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/3" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="http://www.sat.gob.mx/cfd/3 http://www.sat.gob.mx/sitio_internet/cfd/3/cfdv33.xsd" Version="3.3" Serie="$2" Folio="$3" Fecha="2019-03-14T10:30:00" FormaPago="03" NoCertificado="30001000000300023708" SubTotal="$9" Moneda="MXN" Total="${11}" TipoDeComprobante="I" MetodoPago="PUE" LugarExpedicion="06600" Sello="ZGVtbw==" Certificado="ZGVtbw==">
  <cfdi:Emisor Rfc="$4" Nombre="$5" RegimenFiscal="601"/>
  <cfdi:Receptor Rfc="$6" Nombre="$7" UsoCFDI="G03"/>
  <cfdi:Conceptos>
    <cfdi:Concepto ClaveProdServ="84111506" Cantidad="1" ClaveUnidad="E48" Unidad="Servicio" Descripcion="Servicios de contabilidad" ValorUnitario="$9" Importe="$9">
      <cfdi:Impuestos>
        <cfdi:Traslados>
          <cfdi:Traslado Base="$9" Impuesto="002" TipoFactor="Tasa" TasaOCuota="0.160000" Importe="${10}"/>
        </cfdi:Traslados>
      </cfdi:Impuestos>
    </cfdi:Concepto>
  </cfdi:Conceptos>
  <cfdi:Impuestos TotalImpuestosTrasladados="${10}">
    <cfdi:Traslados>
      <cfdi:Traslado Impuesto="002" TipoFactor="Tasa" TasaOCuota="0.160000" Importe="${10}"/>
    </cfdi:Traslados>
  </cfdi:Impuestos>
  <cfdi:Complemento>
    <tfd:TimbreFiscalDigital xmlns:tfd="http://www.sat.gob.mx/TimbreFiscalDigital" Version="1.1" UUID="$8" FechaTimbrado="2019-03-14T10:31:00" RfcProvCertif="SAT970701NN3" SelloCFD="ZGVtbw==" NoCertificadoSAT="20001000000300022323" SelloSAT="ZGVtbw=="/>
  </cfdi:Complemento>
</cfdi:Comprobante>
XML
}

# cfdi32 FILE SERIE FOLIO EMISOR EMISOR_NOMBRE RECEPTOR RECEPTOR_NOMBRE UUID IMPORTE IVA TOTAL
cfdi32() {
  write "$1" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/3" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="http://www.sat.gob.mx/cfd/3 http://www.sat.gob.mx/sitio_internet/cfd/3/cfdv32.xsd" version="3.2" serie="$2" folio="$3" fecha="2016-08-22T12:00:00" formaDePago="Pago en una sola exhibicion" noCertificado="20001000000200000192" subTotal="$9" Moneda="MXN" total="${11}" tipoDeComprobante="ingreso" metodoDePago="03" LugarExpedicion="Monterrey, Nuevo Leon" sello="ZGVtbw==" certificado="ZGVtbw==">
  <cfdi:Emisor rfc="$4" nombre="$5">
    <cfdi:DomicilioFiscal calle="Av. Constitucion" noExterior="100" colonia="Centro" municipio="Monterrey" estado="Nuevo Leon" pais="Mexico" codigoPostal="64000"/>
    <cfdi:RegimenFiscal Regimen="Regimen General de Ley Personas Morales"/>
  </cfdi:Emisor>
  <cfdi:Receptor rfc="$6" nombre="$7">
    <cfdi:Domicilio calle="Reforma" noExterior="222" colonia="Juarez" municipio="Cuauhtemoc" estado="Ciudad de Mexico" pais="Mexico" codigoPostal="06600"/>
  </cfdi:Receptor>
  <cfdi:Conceptos>
    <cfdi:Concepto cantidad="1" unidad="Servicio" descripcion="Mantenimiento de equipo" valorUnitario="$9" importe="$9"/>
  </cfdi:Conceptos>
  <cfdi:Impuestos totalImpuestosTrasladados="${10}">
    <cfdi:Traslados>
      <cfdi:Traslado impuesto="IVA" tasa="16.00" importe="${10}"/>
    </cfdi:Traslados>
  </cfdi:Impuestos>
  <cfdi:Complemento>
    <tfd:TimbreFiscalDigital xmlns:tfd="http://www.sat.gob.mx/TimbreFiscalDigital" version="1.0" UUID="$8" FechaTimbrado="2016-08-22T12:01:00" selloCFD="ZGVtbw==" noCertificadoSAT="20001000000300022323" selloSAT="ZGVtbw=="/>
  </cfdi:Complemento>
</cfdi:Comprobante>
XML
}

# pdf FILE TITLE: a one-page PDF with the invoice's title.
pdf() {
  local text="($2) Tj"
  local stream="BT /F1 18 Tf 72 720 Td $text ET"
  write "$1" <<PDF
%PDF-1.4
1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj
2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >> endobj
4 0 obj << /Length ${#stream} >> stream
$stream
endstream endobj
5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj
trailer << /Root 1 0 R >>
%%EOF
PDF
}

d=$dir
# The current year's invoices, CFDI 4.0: issued and received by both demo
# accounts, most with their PDF.
alfa="COMERCIALIZADORA ALFA" beta="SERVICIOS BETA"
cfdi40 "$d/F-1201.xml" F 1201 2026-11-03T09:15:42 AAA010101AAA "$alfa" FFF060606FFF "FERRETERIA FENIX" 44100 \
  7C5E2A90-1201-4B6D-9F3A-2C8E51D04A01 8450.00 1352.00 9802.00
pdf "$d/F-1201.pdf" "Factura F-1201"
cfdi40 "$d/F-1202.xml" F 1202 2026-11-17T16:40:05 AAA010101AAA "$alfa" GGG070707GGG "GRUPO GALEANA" 64000 \
  7C5E2A90-1202-4B6D-9F3A-2C8E51D04A02 12000.00 1920.00 13920.00
pdf "$d/F-1202.pdf" "Factura F-1202"
# Saved twice from the same e-mail, PDF and all: one invoice, whichever row
# comes second in the table is a duplicate.
write "$d/F-1202 (1).xml" <"$d/F-1202.xml"
write "$d/F-1202 (1).pdf" <"$d/F-1202.pdf"
cfdi40 "$d/F-1203.xml" F 1203 2026-12-01T11:02:19 AAA010101AAA "$alfa" FFF060606FFF "FERRETERIA FENIX" 44100 \
  7C5E2A90-1203-4B6D-9F3A-2C8E51D04A03 3200.00 512.00 3712.00
cfdi40 "$d/S-0310.xml" S 310 2026-11-28T13:25:00 BBB020202BBB "$beta" HHH080808HHH "HOTELES DEL HORIZONTE" 77500 \
  0D4B7E13-0310-4C22-8A51-93F6E7B20310 6800.00 1088.00 7888.00
pdf "$d/S-0310.pdf" "Factura S-0310"
cfdi40 "$d/S-0311.xml" S 311 2026-12-09T10:48:31 BBB020202BBB "$beta" GGG070707GGG "GRUPO GALEANA" 64000 \
  0D4B7E13-0311-4C22-8A51-93F6E7B20311 15500.00 2480.00 17980.00
pdf "$d/S-0311.pdf" "Factura S-0311"
cfdi40 "$d/proveedores/KK-88213.xml" KK 88213 2026-12-04T18:05:57 KKK090909KKK "PAPELERIA KAPPA" AAA010101AAA "$alfa" 06600 \
  E2F19C38-8213-4A07-B6D4-5A1C0F988213 1875.00 300.00 2175.00
pdf "$d/proveedores/KK-88213.pdf" "Factura KK-88213"
cfdi40 "$d/proveedores/LL-4410.xml" LL 4410 2026-12-11T08:30:14 LLL101010LLL "LIMPIEZA LAMBDA" BBB020202BBB "$beta" 06600 \
  51A8D0F6-4410-4E9B-8C37-D2B64A1E4410 2400.00 384.00 2784.00
pdf "$d/proveedores/LL-4410.pdf" "Factura LL-4410"
# Earlier years' invoices, CFDI 3.3 and 3.2.
cfdi33 "$d/A-0001.xml" A 1 AAA010101AAA "Comercializadora Alfa SA de CV" XAXX010101000 "Publico en General" \
  1A2B3C4D-0001-4000-8000-000000000001 1000.00 160.00 1160.00
pdf "$d/A-0001.pdf" "Factura A-0001"
cfdi33 "$d/A-0002.xml" E 77 XEXX010101000 "Proveedor Extranjero" AAA010101AAA "Comercializadora Alfa SA de CV" \
  1A2B3C4D-0002-4000-8000-000000000002 2500.00 400.00 2900.00
pdf "$d/A-0002.pdf" "Factura E-77"
cfdi33 "$d/AB-0003.xml" A 3 AAA010101AAA "Comercializadora Alfa SA de CV" BBB020202BBB "Servicios Beta SA de CV" \
  1A2B3C4D-0003-4000-8000-000000000003 500.00 80.00 580.00
pdf "$d/AB-0003.pdf" "Factura A-0003"
cfdi32 "$d/B-0101.xml" B 101 BBB020202BBB "Servicios Beta SA de CV" XAXX010101000 "Publico en General" \
  9F8E7D6C-0101-4000-8000-000000000101 750.00 120.00 870.00
pdf "$d/B-0101.pdf" "Factura B-0101"
cfdi32 "$d/proveedores/C-0042.xml" C 42 CCC030303CCC "Papeleria Gamma SA de CV" BBB020202BBB "Servicios Beta SA de CV" \
  9F8E7D6C-0042-4000-8000-000000000042 300.00 48.00 348.00
cfdi33 "$d/proveedores/D-0009.XML" D 9 DDD040404DDD "Distribuidora Delta SA de CV" EEE050505EEE "Equipos Epsilon SA de CV" \
  1A2B3C4D-0009-4000-8000-000000000009 1200.00 192.00 1392.00
pdf "$d/proveedores/D-0009.pdf" "Factura D-0009"
write "$d/proveedores/retenciones-2019.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<retenciones:Retenciones xmlns:retenciones="http://www.sat.gob.mx/esquemas/retencionpago/1" Version="1.0" FolioInt="R-1" FechaExp="2019-12-31T12:00:00-06:00" CveRetenc="14">
  <retenciones:Emisor RFCEmisor="AAA010101AAA" NomDenRazSocE="Comercializadora Alfa SA de CV"/>
  <retenciones:Receptor Nacionalidad="Nacional">
    <retenciones:Nacional RFCRecep="XAXX010101000"/>
  </retenciones:Receptor>
  <retenciones:Periodo MesIni="1" MesFin="12" Ejerc="2019"/>
  <retenciones:Totales montoTotOperacion="1000.00" montoTotGrav="1000.00" montoTotExent="0.00" montoTotRet="100.00"/>
</retenciones:Retenciones>
XML
write "$d/LEEME.txt" <<'TXT'
Carpeta de demostracion: facturas CFDI 4.0 y, de otros ejercicios, 3.3 y 3.2,
casi todas con su PDF; una subcarpeta, una factura guardada dos veces
("F-1202 (1).xml") y un XML que no es CFDI (una constancia de retenciones).
TXT
