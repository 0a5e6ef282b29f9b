#pragma once

// The records a CFDI 3.2, 3.3 or 4.0 document is identified by: the root's
// version, the issuer's and receiver's RFC and the stamp's UUID, which is all
// the programs read of it. The whole document model of the 3.x versions, and
// its decoders that identification is held to, are the tests' reference
// (tests/reference).
//
// Where a 3.3 record has the same name as its field (Emisor, Receptor...),
// the type is written qualified so the member does not change the meaning of
// the name in its class.

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace novu::files {

inline constexpr std::string_view kCfdiNamespace = "http://www.sat.gob.mx/cfd/3";
inline constexpr std::string_view kCfdi4Namespace = "http://www.sat.gob.mx/cfd/4";
inline constexpr std::string_view kTfdNamespace = "http://www.sat.gob.mx/TimbreFiscalDigital";
inline constexpr std::string_view kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

// Namespace and local name of the element a record was decoded from. The
// decoder only makes a record for an element whose name and namespace it
// matched against one of its own constants, so both views point at static
// strings; this keeps tens of thousands of line items from carrying two heap
// strings each.
struct XmlName {
  std::string_view Space;
  std::string_view Local;
  friend bool operator==(const XmlName&, const XmlName&) = default;
};

// The complement, which the programs read for the stamp alone. One record
// for every family, and for the tests' full records too, with the family's
// stamp record as `Timbre`.
template <class Timbre>
struct ComplementoOf {
  std::optional<Timbre> TimbreFiscalDigital;
  XmlName XMLName;
  friend bool operator==(const ComplementoOf&, const ComplementoOf&) = default;
};

// ---- 3.2 family -------------------------------------------------------------

struct Emisor32 {
  std::string Rfc;
  XmlName XMLName;
  friend bool operator==(const Emisor32&, const Emisor32&) = default;
};

struct Receptor32 {
  std::string Rfc;
  XmlName XMLName;
  friend bool operator==(const Receptor32&, const Receptor32&) = default;
};

struct TimbreFiscalDigital32 {
  std::string UUID;
  XmlName XMLName;
  friend bool operator==(const TimbreFiscalDigital32&, const TimbreFiscalDigital32&) = default;
};

using Complemento32 = ComplementoOf<TimbreFiscalDigital32>;

struct Comprobante32 {
  std::string Version;
  std::optional<Complemento32> Complemento;
  std::optional<Emisor32> Emisor;
  std::optional<Receptor32> Receptor;
  XmlName XMLName;
  friend bool operator==(const Comprobante32&, const Comprobante32&) = default;
};

// ---- 3.3 family -------------------------------------------------------------

struct Emisor {
  std::string Rfc;
  XmlName XMLName;
  friend bool operator==(const Emisor&, const Emisor&) = default;
};

struct Receptor {
  std::string Rfc;
  XmlName XMLName;
  friend bool operator==(const Receptor&, const Receptor&) = default;
};

struct TimbreFiscalDigital {
  std::string UUID;
  XmlName XMLName;
  friend bool operator==(const TimbreFiscalDigital&, const TimbreFiscalDigital&) = default;
};

using Complemento = ComplementoOf<files::TimbreFiscalDigital>;

struct Comprobante33 {
  std::string Version;
  std::optional<files::Complemento> Complemento;
  std::optional<files::Emisor> Emisor;
  std::optional<files::Receptor> Receptor;
  XmlName XMLName;
  friend bool operator==(const Comprobante33&, const Comprobante33&) = default;
};

// ---- 4.0 family -------------------------------------------------------------

struct Emisor40 {
  std::string Rfc;
  XmlName XMLName;
  friend bool operator==(const Emisor40&, const Emisor40&) = default;
};

struct Receptor40 {
  std::string Rfc;
  XmlName XMLName;
  friend bool operator==(const Receptor40&, const Receptor40&) = default;
};

struct TimbreFiscalDigital40 {
  std::string UUID;
  XmlName XMLName;
  friend bool operator==(const TimbreFiscalDigital40&, const TimbreFiscalDigital40&) = default;
};

using Complemento40 = ComplementoOf<TimbreFiscalDigital40>;

struct Comprobante40 {
  std::string Version;
  std::optional<Complemento40> Complemento;
  std::optional<Emisor40> Emisor;
  std::optional<Receptor40> Receptor;
  XmlName XMLName;
  friend bool operator==(const Comprobante40&, const Comprobante40&) = default;
};

// ---- decoding ----------------------------------------------------------------

// The record family a document belongs to.
enum class Family : unsigned char { kNone, k32, k33, k40 };

// How a decoding ended.
enum class Outcome : unsigned char {
  kDecoded,    // the root element was read to its end
  kNoElement,  // the text holds no element at all: empty, blank, comments, plain text
  kFault,      // anything else that stops it; the error tells what
};

// What identification needs, decoded in one pass. A root in the version 3
// namespace fills the root's version of both 3.x families, and for the
// single family the root's version selects ("3.2" in `version` first, then
// "3.3" in `Version`) only its Emisor and Receptor records, without their
// children, and the stamp's UUID. A root in the version 4 namespace fills c40
// (its XMLName is set exactly then), a 4.0 family when `Version` is "4.0".
// Everything else is read through and checked but not built, so a file of
// countless line items costs no more memory than one without; the error is the
// one the full decoding gives. `family` is kNone unless the decoding ended with
// kDecoded and one of the version tests passed. The full decodings of the
// tests' reference are what it is held to: the decoder tests and the CFDI
// fuzzer check that identification reaches the same outcome, error, RFCs and
// UUID as decoding the whole document in the family of the root's namespace.
struct Identified {
  Outcome outcome = Outcome::kFault;
  Family family = Family::kNone;
  Comprobante32 c32;
  Comprobante33 c33;
  Comprobante40 c40;
};
Error DecodeForIdentification(std::string_view xml, Identified& out);

}  // namespace novu::files
