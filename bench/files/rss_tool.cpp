// Peak resident memory of identifying one large CFDI 3.3.
//   bench_files_rss generate FILE MB         writes an invoice of about MB megabytes
//   bench_files_rss generate-empty FILE MB   the degenerate one: nothing but empty
//                                            <cfdi:Concepto/> elements, the most
//                                            elements a megabyte can hold
//   bench_files_rss identify FILE            loads and identifies it, prints the peak
// The two steps run as separate processes so that generating leaves no trace
// in the measured peak.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/files.h"

namespace {

// Two generators write synthetic invoices and Identify measures the cost of handling one. Both
// generators add up the byte counts returned by their writes and append elements until the target
// is reached, so the size is approximate and slightly above the request. Identify loads the file
// through GetFile, runs ValidateCFDI on it and compares the peak memory of the process with the
// length of the loaded text. Failures to open, close, load or validate a file return 1.
int Generate(const char* path, double mb) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) {
    std::perror(path);
    return 1;
  }
  // Megabytes are binary here: 2.5 gives a target of 2,621,440 bytes.
  const auto target = static_cast<long>(mb * 1024 * 1024);
  // fprintf returns the number of bytes written, so the header counts towards the target too.
  long written = std::fprintf(
      f,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:schemaLocation=\"http://www.sat.gob.mx/cfd/3 "
      "http://www.sat.gob.mx/sitio_internet/cfd/3/cfdv33.xsd\" "
      "Version=\"3.3\" Serie=\"B\" Folio=\"1\" Fecha=\"2019-05-01T10:00:00\" FormaPago=\"03\" "
      "NoCertificado=\"30001000000300023708\" Moneda=\"MXN\" TipoDeComprobante=\"I\" "
      "MetodoPago=\"PUE\" "
      "LugarExpedicion=\"06000\" SubTotal=\"0.00\" Total=\"0.00\" Sello=\"%s\" "
      "Certificado=\"%s\">\n"
      "  <cfdi:Emisor Rfc=\"AAA010101AAA\" Nombre=\"Distribuidora de Prueba SA de CV\" "
      "RegimenFiscal=\"601\"/>\n"
      "  <cfdi:Receptor Rfc=\"XAXX010101000\" Nombre=\"Publico en General\" UsoCFDI=\"G03\"/>\n"
      "  <cfdi:Conceptos>\n",
      std::string(344, 'S').c_str(), std::string(1800, 'C').c_str());
  long n = 0;
  // The size is tested only between elements, so the last Concepto is always complete. A target
  // smaller than the header yields no Concepto at all.
  while (written < target) {
    ++n;
    // Cantidad cycles from 1 to 10 with n, and Importe follows it: n = 13 gives 4.000000 and
    // 5000.50, while n = 10 gives 1.000000 and 1250.50.
    written += std::fprintf(
        f,
        "    <cfdi:Concepto ClaveProdServ=\"43211500\" NoIdentificacion=\"SKU-%08ld\" "
        "Cantidad=\"%ld.000000\" "
        "ClaveUnidad=\"H87\" Unidad=\"Pieza\" Descripcion=\"Articulo de inventario %ld, equipo de "
        "computo "
        "portatil con accesorios, garantia de un anio y envio incluido\" ValorUnitario=\"1250.50\" "
        "Importe=\"%ld.50\" Descuento=\"0.00\">\n"
        "      <cfdi:Impuestos>\n"
        "        <cfdi:Traslados>\n"
        "          <cfdi:Traslado Base=\"1250.50\" Impuesto=\"002\" TipoFactor=\"Tasa\" "
        "TasaOCuota=\"0.160000\" "
        "Importe=\"200.08\"/>\n"
        "        </cfdi:Traslados>\n"
        "        <cfdi:Retenciones>\n"
        "          <cfdi:Retencion Base=\"1250.50\" Impuesto=\"001\" TipoFactor=\"Tasa\" "
        "TasaOCuota=\"0.100000\" "
        "Importe=\"125.05\"/>\n"
        "        </cfdi:Retenciones>\n"
        "      </cfdi:Impuestos>\n"
        "    </cfdi:Concepto>\n",
        n, n % 10 + 1, n, (n % 10 + 1) * 1250);
  }
  written += std::fprintf(f,
                          "  </cfdi:Conceptos>\n"
                          "  <cfdi:Impuestos TotalImpuestosTrasladados=\"0.00\"/>\n"
                          "</cfdi:Comprobante>\n");
  // Output is buffered, so a full disk may show up only when closing flushes the rest.
  if (std::fclose(f) != 0) {
    std::perror(path);
    return 1;
  }
  std::printf("%s: %.1f MB, %ld Concepto\n", path, static_cast<double>(written) / (1024 * 1024), n);
  return 0;
}

// Same scheme as Generate, but with minimal elements written in large blocks, which saves a
// formatted write for each of them.
int GenerateEmpty(const char* path, double mb) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) {
    std::perror(path);
    return 1;
  }
  const auto target = static_cast<long>(mb * 1024 * 1024);
  long written =
      std::fprintf(f,
                   "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\">"
                   "<cfdi:Emisor Rfc=\"AAA010101AAA\"/><cfdi:Receptor Rfc=\"XAXX010101000\"/>"
                   "<cfdi:Conceptos>");
  // Each element is 16 bytes, so a chunk holds 4096 of them in 65,536 bytes.
  static const std::string kChunk = [] {
    std::string c;
    for (int i = 0; i < 4096; ++i) c += "<cfdi:Concepto/>";
    return c;
  }();
  long n = 0;
  // Whole chunks only: a 1 MB target takes 16 chunks, or 65,536 elements, and the overshoot stays
  // under one chunk plus the closing tags.
  while (written < target) {
    written += static_cast<long>(std::fwrite(kChunk.data(), 1, kChunk.size(), f));
    n += 4096;
  }
  written += std::fprintf(f, "</cfdi:Conceptos></cfdi:Comprobante>");
  if (std::fclose(f) != 0) {
    std::perror(path);
    return 1;
  }
  std::printf("%s: %.1f MB, %ld empty Concepto\n", path,
              static_cast<double>(written) / (1024 * 1024), n);
  return 0;
}

// Meant to run once per process, because the peak it reads covers everything the process has done
// so far.
int Identify(const char* path) {
  novu::files::LoadResult loaded = novu::files::GetFile(path);
  if (loaded.err) {
    std::fprintf(stderr, "%s\n", loaded.err.Text().c_str());
    return 1;
  }
  // This length is the divisor of the ratio, so the ratio tells how many times the document's own
  // size was resident.
  const double size = static_cast<double>(loaded.value.Xml.size());
  // An Error converts to true when it holds a failure, so the block runs only if validation
  // failed.
  if (novu::Error err = loaded.value.ValidateCFDI()) {
    std::fprintf(stderr, "%s\n", err.Text().c_str());
    return 1;
  }
  rusage usage{};
  // ru_maxrss is a high-water mark that includes loading the file and the program itself. With a
  // small file that fixed share dominates the ratio, so only large files give a useful figure.
  getrusage(RUSAGE_SELF, &usage);
  const double peak = static_cast<double>(usage.ru_maxrss) * 1024;  // KB on Linux
  const double ratio = peak / size;
  std::printf(
      "memory: identifying a %.1f MB CFDI %s (%s -> %s) peaked at %.1f MB resident; "
      "ratio %.2f (target < 3.00) %s\n",
      size / (1024 * 1024), loaded.value.Version.c_str(), loaded.value.Emisor.c_str(),
      loaded.value.Receptor.c_str(), peak / (1024 * 1024), ratio, ratio < 3.0 ? "OK" : "MISSED");
  // Missing the target still returns 0; a caller has to read the printed verdict.
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // atof turns text that is not a number into 0, which produces an invoice with no Concepto rather
  // than an error.
  if (argc == 4 && std::string(argv[1]) == "generate") return Generate(argv[2], std::atof(argv[3]));
  if (argc == 4 && std::string(argv[1]) == "generate-empty")
    return GenerateEmpty(argv[2], std::atof(argv[3]));
  if (argc == 3 && std::string(argv[1]) == "identify") return Identify(argv[2]);
  std::fprintf(stderr, "usage: %s generate|generate-empty FILE MB | identify FILE\n", argv[0]);
  return 2;
}
