// CFDI decoding: identification and the full decoders over the same bytes.
//   - nothing reads out of bounds (the sanitizers);
//   - every error text is valid UTF-8 (it goes into the table, the log and JSON);
//   - identification fails exactly when the full decoding of the root's
//     namespace fails, with the same text, and otherwise agrees with it on the
//     version and both RFCs (and for 4.0, whose records hold only what is
//     read, on the whole record);
//   - one pass over both 3.x families equals the two separate decodings.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/cfdi.h"
#include "files/load.h"
#include "fuzz_common.h"
#include "reference/cfdi_full.h"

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

  reference::Comprobante32 c32;
  reference::Comprobante33 c33;
  const Error e32 = reference::DecodeComprobante32(xml, c32);
  const Error e33 = reference::DecodeComprobante33(xml, c33);
  fuzz::Check(e32.Text() == e33.Text(), "both families fail alike",
              e32.Text() + " | " + e33.Text());
  fuzz::Check(fuzz::IsValidUtf8(e32.Text()), "error text is UTF-8", e32.Text());
  fuzz::Check(!e32 || !e32.Text().empty(), "an error has a text");

  reference::Comprobante32 both32;
  reference::Comprobante33 both33;
  const Error both = reference::DecodeComprobantes(xml, &both32, &both33);
  fuzz::Check(both.Text() == e32.Text(), "one pass fails like two", both.Text());
  fuzz::Check(both32 == c32 && both33 == c33, "one pass fills what two fill");

  Comprobante40 c40;
  const Error e40 = reference::DecodeComprobante40(xml, c40);
  fuzz::Check(fuzz::IsValidUtf8(e40.Text()), "4.0 error text is UTF-8", e40.Text());
  // What the 3.x decodings say of a root in the 4.0 namespace, and only of one.
  const bool root4 = e32.Text() == "expected element <Comprobante> in name space " +
                                       std::string(kCfdiNamespace) + " but have " +
                                       std::string(kCfdi4Namespace);
  const Error& full = root4 ? e40 : e32;

  Identified id;
  const Error ei = DecodeForIdentification(xml, id);
  fuzz::Check(ei.Text() == full.Text(), "identification fails like the full decoding",
              ei.Text() + " | " + full.Text());
  fuzz::Check((id.outcome == Outcome::kDecoded) == !ei, "decoded exactly when there is no error",
              ei.Text());
  fuzz::Check((id.outcome == Outcome::kNoElement) == (ei.Text() == "EOF"),
              "no element shows as EOF", ei.Text());
  if (!ei) {
    const Family want = root4 ? (c40.Version == "4.0" ? Family::k40 : Family::kNone)
                        : c32.Version == "3.2" ? Family::k32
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
    if (want == Family::k40)
      fuzz::Check(id.c40 == c40, "4.0 identification builds the full record");
  }

  File file;
  file.Xml.assign(xml);
  const Error ev = file.ValidateCFDI();
  fuzz::Check(fuzz::IsValidUtf8(ev.Text()), "validation text is UTF-8", ev.Text());
  if (ev) {
    fuzz::Check(file.Version.empty() && file.Emisor.empty() && file.Receptor.empty(),
                "a failure changes nothing");
  } else {
    fuzz::Check(file.Version == "3.2" || file.Version == "3.3" || file.Version == "4.0",
                "a success has a version");
    fuzz::Check(file.Version == "3.2"
                    ? file.Emisor == EmisorRfc(c32) && file.Receptor == ReceptorRfc(c32)
                : file.Version == "3.3"
                    ? file.Emisor == EmisorRfc(c33) && file.Receptor == ReceptorRfc(c33)
                    : file.Emisor == EmisorRfc(c40) && file.Receptor == ReceptorRfc(c40),
                "ValidateCFDI takes the RFCs the full decoding holds");
  }
  return 0;
}
