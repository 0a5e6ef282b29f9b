// CFDI decoding: identification and both full decoders over the same bytes.
//   - nothing reads out of bounds (the sanitizers);
//   - every error text is valid UTF-8 (it goes into the table, the log and JSON);
//   - identification fails exactly when the full decodings fail, with the same
//     text, and otherwise agrees with them on the version and both RFCs;
//   - one pass over both families equals the two separate decodings.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/cfdi.h"
#include "files/files.h"
#include "fuzz_common.h"

using namespace novu;
using namespace novu::files;

namespace {

template <typename C>
std::string EmisorRfc(const C& c) {
  return c.Emisor ? c.Emisor->Rfc : std::string();
}
template <typename C>
std::string ReceptorRfc(const C& c) {
  return c.Receptor ? c.Receptor->Rfc : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);

  Comprobante32 c32;
  Comprobante33 c33;
  const Error e32 = DecodeComprobante32(xml, c32);
  const Error e33 = DecodeComprobante33(xml, c33);
  fuzz::Check(e32.Text() == e33.Text(), "both families fail alike",
              e32.Text() + " | " + e33.Text());
  fuzz::Check(fuzz::IsValidUtf8(e32.Text()), "error text is UTF-8", e32.Text());
  fuzz::Check(!e32 || !e32.Text().empty(), "an error has a text");

  Comprobante32 both32;
  Comprobante33 both33;
  const Error both = DecodeComprobantes(xml, &both32, &both33);
  fuzz::Check(both.Text() == e32.Text(), "one pass fails like two", both.Text());
  fuzz::Check(both32 == c32 && both33 == c33, "one pass fills what two fill");

  Identified id;
  const Error ei = DecodeForIdentification(xml, id);
  fuzz::Check(ei.Text() == e32.Text(), "identification fails like the full decoding",
              ei.Text() + " | " + e32.Text());
  fuzz::Check((id.outcome == Outcome::kDecoded) == !ei, "decoded exactly when there is no error",
              ei.Text());
  fuzz::Check((id.outcome == Outcome::kNoElement) == (ei.Text() == "EOF"),
              "no element shows as EOF", ei.Text());
  if (!ei) {
    const Family want = c32.Version == "3.2"   ? Family::k32
                        : c33.Version == "3.3" ? Family::k33
                                               : Family::kNone;
    fuzz::Check(id.family == want, "identification picks the version the full records hold");
    if (want == Family::k32) {
      fuzz::Check(id.c32.Version == c32.Version && EmisorRfc(id.c32) == EmisorRfc(c32) &&
                      ReceptorRfc(id.c32) == ReceptorRfc(c32),
                  "3.2 identification agrees on the RFCs");
    }
    if (want == Family::k33) {
      fuzz::Check(id.c33.Version == c33.Version && EmisorRfc(id.c33) == EmisorRfc(c33) &&
                      ReceptorRfc(id.c33) == ReceptorRfc(c33),
                  "3.3 identification agrees on the RFCs");
    }
  }

  File file;
  file.Xml.assign(xml);
  const Error ev = file.ValidateCFDI();
  fuzz::Check(fuzz::IsValidUtf8(ev.Text()), "validation text is UTF-8", ev.Text());
  if (ev) {
    fuzz::Check(file.Version.empty() && file.Emisor.empty() && file.Receptor.empty(),
                "a failure changes nothing");
  } else {
    fuzz::Check(file.Version == "3.2" || file.Version == "3.3", "a success has a version");
    fuzz::Check(file.Version == "3.2"
                    ? file.Emisor == EmisorRfc(c32) && file.Receptor == ReceptorRfc(c32)
                    : file.Emisor == EmisorRfc(c33) && file.Receptor == ReceptorRfc(c33),
                "ValidateCFDI takes the RFCs the full decoding holds");
  }
  return 0;
}
