#pragma once

// The expat driver of the decoder, apart from the records it fills: a
// decoding names, through Roots, which families take part and how each opens
// its record at the root; the driver reads the text, keeps the prefix
// bindings and hands each element to the open records' tables. Identification
// (decoder.cpp) and the tests' full reference decoders (tests/reference) are
// its two users, so both read a text through the same steps and fail on it
// with the same error.

#include <array>
#include <string_view>

#include "common/error.h"
#include "files/cfdi.h"
#include "files/decode_table.h"

namespace novu::files::decode {

// The families one decoding fills, and how each opens its record at the root.
class Roots {
 public:
  // Whether the two 3.x families take part, and the 4.0 one. A root in the
  // namespace of a version that takes no part fails; the error names the
  // version 3 namespace when the 3.x families take part, else the version 4.
  virtual bool Takes3() const = 0;
  virtual bool Takes4() const = 0;
  // A root in the version 3 namespace: fills the records from its attributes
  // and gives the 3.2 family's and the 3.3 family's target, either of them
  // empty when its family reads nothing below the root.
  virtual std::array<Target, 2> Open3(XmlName name, const Attributes& atts) = 0;
  // A root in the version 4 namespace, likewise for the 4.0 family.
  virtual Target Open4(XmlName name, const Attributes& atts) = 0;

 protected:
  ~Roots() = default;
};

// Reads `xml` into what `roots` opens. `err` is set to the error users see
// for every outcome but Outcome::kDecoded ("EOF" for kNoElement).
Outcome Decode(std::string_view xml, Roots& roots, Error& err);

}  // namespace novu::files::decode
