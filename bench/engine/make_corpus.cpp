// Writes a folder of CFDI 3.3 files with PDF twins for the upload
// benchmarks and, optionally, the upload request body of each file (what
// the client sends) for a curl comparison.
// usage: bench_engine_corpus DIR COUNT XML_BYTES PDF_BYTES EMISOR RECEPTOR PREFIX [BODIES_DIR]
// Files are named PREFIX000000.xml ...; the bodies name their CFDI
// "curl-PREFIX000000" so both kinds of upload can go to one store.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// One pseudo-random PDF is made once and written for every file, while Cfdi builds a new XML for
// each index, differing only in its Folio. Both go out under the same stem, which is what pairs
// them. When a bodies folder is given, Base64 encodes the same two strings into a JSON request, so
// the files and the bodies carry identical content.
std::string Base64(const std::string& in) {
  static constexpr char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  // Testing i + 2 rather than subtracting from size() avoids unsigned wrap-around on inputs
  // shorter than two bytes.
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                       (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    out += k[v >> 18];
    out += k[(v >> 12) & 63];
    out += k[(v >> 6) & 63];
    out += k[v & 63];
  }
  // One or two bytes remain and are padded to four characters: "M" becomes "TQ==" and "Ma" becomes
  // "TWE=".
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += k[v >> 18];
    out += k[(v >> 12) & 63];
    out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Fills up with whole Concepto elements while the closing tags still fit, then pads with a
// comment. A size too small for the fixed parts gives a longer document with no Concepto.
std::string Cfdi(const std::string& emisor, const std::string& receptor, size_t size, size_t n) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\" Folio=\"" +
      std::to_string(n) + "\"><cfdi:Emisor Rfc=\"" + emisor + "\"/><cfdi:Receptor Rfc=\"" +
      receptor + "\"/><cfdi:Conceptos>";
  const std::string concepto =
      "<cfdi:Concepto ClaveProdServ=\"01010101\" Cantidad=\"1\" ClaveUnidad=\"E48\" "
      "Descripcion=\"Servicio de prueba\" ValorUnitario=\"100.00\" Importe=\"100.00\"/>";
  const std::string tail = "</cfdi:Conceptos></cfdi:Comprobante>\n";
  while (xml.size() + concepto.size() + tail.size() <= size) xml += concepto;
  xml += tail;
  // The comment marks and newline take 8 bytes, so a gap of 50 gets 42 spaces and the size is
  // exact. A gap under 8 cannot hold a comment, and the file stays up to 7 bytes short.
  if (xml.size() + 8 <= size) xml += "<!--" + std::string(size - xml.size() - 8, ' ') + "-->\n";
  return xml;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8 && argc != 9) {
    std::fputs(
        "usage: bench_engine_corpus DIR COUNT XML_BYTES PDF_BYTES EMISOR RECEPTOR PREFIX "
        "[BODIES_DIR]\n",
        stderr);
    return 2;
  }
  const fs::path dir = argv[1];
  const long count = std::atol(argv[2]);
  const size_t xmlBytes = std::strtoull(argv[3], nullptr, 10),
               pdfBytes = std::strtoull(argv[4], nullptr, 10);
  const std::string emisor = argv[5], receptor = argv[6], prefix = argv[7];
  fs::create_directories(dir);
  if (argc == 9) fs::create_directories(argv[8]);
  std::string pdf(pdfBytes, '\0');
  // The bytes depend only on the position, so repeated runs write the same PDF.
  for (size_t i = 0; i < pdf.size(); ++i) pdf[i] = static_cast<char>((i * 2654435761u) >> 13);
  // Replaces five bytes with five, keeping the requested size; a shorter PDF gets no signature.
  if (pdf.size() >= 5) pdf.replace(0, 5, "%PDF-");
  for (long n = 0; n < count; ++n) {
    char num[32];
    std::snprintf(num, sizeof num, "%06ld", n);
    const std::string name = prefix + num;
    const std::string xml = Cfdi(emisor, receptor, xmlBytes, static_cast<size_t>(n));
    std::ofstream(dir / (name + ".xml"), std::ios::binary) << xml;
    std::ofstream(dir / (name + ".pdf"), std::ios::binary) << pdf;
    if (argc == 9) {
      // Base64 text needs no JSON escaping, but the name is inserted as it is, so PREFIX must hold
      // no quotes or backslashes.
      std::ofstream(fs::path(argv[8]) / (name + ".json"), std::ios::binary)
          << "{\"name\":\"curl-" << name << "\",\"xmlb64\":\"" << Base64(xml) << "\",\"pdfb64\":\""
          << Base64(pdf) << "\"}";
    }
  }
  return 0;
}
