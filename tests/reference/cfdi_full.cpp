/*
 * Decodes one CFDI text in a single pass into caller-owned records of the versions asked for. Each
 * public function wraps its record pointers in a FullRoots and runs files::decode::Decode, which
 * gets its targets from that object; any outcome but kDecoded resets the records, and the error is
 * returned either way.
 */
#include "reference/cfdi_full.h"

#include <array>

#include "files/cfdi_tables.h"
#include "files/decoder.h"
#include "reference/cfdi_full_tables.h"

namespace novu::reference {
namespace {

using files::Outcome;
using files::decode::Attributes;
using files::decode::Fill;
using files::decode::Target;

// The whole document, in the families asked for; a null record's family takes
// no part.
class FullRoots final : public files::decode::Roots {
 public:
  FullRoots(Comprobante32* c32, Comprobante33* c33, Comprobante40* c40)
      : c32_(c32), c33_(c33), c40_(c40) {}
  bool Takes3() const override { return c32_ || c33_; }
  bool Takes4() const override { return c40_ != nullptr; }

  // Each family keeps its own slot, 0 for 3.2 and 1 for 3.3: with only c33_ set, slot 0 stays a
  // default Target and slot 1 points at the record.
  std::array<Target, 2> Open3(XmlName name, const Attributes& atts) override {
    std::array<Target, 2> slots;
    if (c32_) {
      Fill(full::kComprobante32, *c32_, name, atts);
      slots[0] = Target::Into(full::kComprobante32, *c32_);
    }
    if (c33_) {
      Fill(full::kComprobante33, *c33_, name, atts);
      slots[1] = Target::Into(full::kComprobante33, *c33_);
    }
    return slots;
  }

  // Dereferences c40_ unchecked, so it relies on Takes4 being true.
  Target Open4(XmlName name, const Attributes& atts) override {
    Fill(files::decode::kComprobante40, *c40_, name, atts);
    return Target::Into(files::decode::kComprobante40, *c40_);
  }

 private:
  Comprobante32* c32_;
  Comprobante33* c33_;
  Comprobante40* c40_;
};

}  // namespace

Error DecodeComprobantes(std::string_view xml, Comprobante32* out32, Comprobante33* out33) {
  FullRoots roots(out32, out33, nullptr);
  Error err;
  // Fill and the targets write straight into the caller's records, so a failure halfway could
  // otherwise leave part of a document in them.
  if (files::decode::Decode(xml, roots, err) != Outcome::kDecoded) {
    if (out32) *out32 = Comprobante32{};
    if (out33) *out33 = Comprobante33{};
  }
  return err;
}

Error DecodeComprobante32(std::string_view xml, Comprobante32& out) {
  return DecodeComprobantes(xml, &out, nullptr);
}

Error DecodeComprobante33(std::string_view xml, Comprobante33& out) {
  return DecodeComprobantes(xml, nullptr, &out);
}

Error DecodeComprobante40(std::string_view xml, Comprobante40& out) {
  FullRoots roots(nullptr, nullptr, &out);
  Error err;
  if (files::decode::Decode(xml, roots, err) != Outcome::kDecoded) out = Comprobante40{};
  return err;
}

}  // namespace novu::reference
