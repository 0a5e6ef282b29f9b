// Decoder of CFDI 3.2 / 3.3 / 4.0 documents on top of expat.
//
// Expat runs without its own namespace processing: it rejects prefixes that
// nothing declares, while such files must still be decoded (an undeclared
// prefix stands for a namespace named after the prefix). So expat hands us raw
// qualified names and we keep the prefix bindings ourselves, on a heap stack.
//
// The record families are filled from the same events: each open element
// holds, per family, the record (or the list wrapper) it decodes into. An
// element that no family wants is skipped by counting its depth only. The
// root's namespace decides which families take part: the two 3.x ones, or
// the 4.0 one. Which records they fill is the decoding's own (Roots): here
// identification's; the tests' reference fills the whole document.

#include <expat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "files/cfdi.h"
#include "files/cfdi_tables.h"
#include "files/decoder.h"
#include "files/xml_prolog.h"

namespace novu::files {
namespace decode {
namespace {

// Never 0, which would have expat draw one of its own.
unsigned long ProcessHashSalt() {
  static const unsigned long salt = [] {
    std::random_device source;
    const std::uint64_t v = (std::uint64_t{source()} << 32) ^ source();
    return static_cast<unsigned long>(v) | 1u;
  }();
  return salt;
}

using namespace prolog;

constexpr std::size_t kChunk = 64 * 1024;

// ---- the decoder -------------------------------------------------------------

struct Frame {
  std::array<Target, 3> slots;   // the 3.2 family's, the 3.3 family's, the 4.0 family's
  std::size_t bindingsMark = 0;  // bindings_ size before this element's declarations
};

class Decoder {
 public:
  explicit Decoder(Roots& roots) : roots_(roots) {}
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder() {
    if (parser_) XML_ParserFree(parser_);
  }

  Outcome Run(std::string_view xml);
  // The error of an outcome of Run, as users see it.
  Error ErrorOf(Outcome outcome) const;

 private:
  static void XMLCALL OnDecl(void* self, const XML_Char* version, const XML_Char* encoding,
                             int standalone);
  static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** atts);
  static void XMLCALL OnEnd(void* self, const XML_Char* name);
  static void XMLCALL OnEntityDecl(void* self, const XML_Char* name, int isParameter,
                                   const XML_Char* value, int valueLength, const XML_Char* base,
                                   const XML_Char* systemId, const XML_Char* publicId,
                                   const XML_Char* notationName);

  void Start(const char* name, const char** atts, int natts);
  void StartRoot(std::string_view space, std::string_view local, const Attributes& atts);
  void End();
  std::string_view ElementSpace(std::string_view qname, std::string_view& local) const;
  void Fail(Error err);
  Outcome SyntaxFault(bool atEnd);

  Roots& roots_;

  std::string_view xml_;
  XML_Parser parser_ = nullptr;
  std::vector<Binding> bindings_;
  std::vector<Frame> frames_;
  std::size_t skipDepth_ = 0;  // depth inside an element that nobody decodes
  bool rootSeen_ = false;
  bool rootDone_ = false;
  Error fault_;  // set once: the first fault ends the decoding
};

std::string_view Decoder::ElementSpace(std::string_view qname, std::string_view& local) const {
  const auto colon = qname.find(':');
  if (colon == std::string_view::npos) {
    local = qname;
    return Lookup(bindings_, {});
  }
  local = qname.substr(colon + 1);
  return Lookup(bindings_, qname.substr(0, colon));
}

void Decoder::Fail(Error err) {
  if (fault_) return;
  fault_ = std::move(err);
  XML_StopParser(parser_, XML_FALSE);
}

void XMLCALL Decoder::OnDecl(void* self, const XML_Char* version, const XML_Char* encoding, int) {
  auto* d = static_cast<Decoder*>(self);
  if (Error fault = DeclarationFault(version, encoding)) d->Fail(std::move(fault));
}

// Documents never need entities of their own; refusing their declarations
// takes away every expansion attack (nested or quadratic) at the root.
void XMLCALL Decoder::OnEntityDecl(void* self, const XML_Char* name, int, const XML_Char*, int,
                                   const XML_Char*, const XML_Char*, const XML_Char*,
                                   const XML_Char*) {
  auto* d = static_cast<Decoder*>(self);
  d->Fail(Error::Of("xml: entity \"" + std::string(name) + "\" declared on line " +
                    std::to_string(XML_GetCurrentLineNumber(d->parser_)) +
                    "; entity declarations are not supported"));
}

// Expat finishes the token it is on after XML_StopParser: an empty-element
// tag still gets its end event, so both handlers ignore events after a stop.
void XMLCALL Decoder::OnStart(void* self, const XML_Char* name, const XML_Char** atts) {
  auto* d = static_cast<Decoder*>(self);
  if (d->fault_ || d->rootDone_) return;
  if (d->skipDepth_ != 0) {
    ++d->skipDepth_;
    return;
  }
  // Attributes that a DTD default adds come after the ones the file holds;
  // only those written on the element count.
  d->Start(name, atts, XML_GetSpecifiedAttributeCount(d->parser_));
}

void XMLCALL Decoder::OnEnd(void* self, const XML_Char*) {
  auto* d = static_cast<Decoder*>(self);
  if (d->fault_ || d->rootDone_) return;
  if (d->skipDepth_ != 0) {
    --d->skipDepth_;
    return;
  }
  d->End();
}

void Decoder::Start(const char* name, const char** atts, int natts) {
  const std::size_t mark = bindings_.size();
  for (const char** a = atts; a < atts + natts; a += 2) {
    const char* n = a[0];
    if (std::strncmp(n, "xmlns", 5) != 0) continue;
    if (n[5] == '\0') {
      bindings_.push_back({std::string(), a[1]});
    } else if (n[5] == ':') {
      bindings_.push_back({std::string(n + 6), a[1]});
    }
  }
  std::string_view local;
  const std::string_view space = ElementSpace(name, local);
  const Attributes attributes{atts, atts + natts, &bindings_};

  if (frames_.empty()) {
    StartRoot(space, local, attributes);
    if (!fault_) frames_.back().bindingsMark = mark;
    return;
  }

  Frame next;
  next.bindingsMark = mark;
  bool wanted = false;
  const Frame& parent = frames_.back();
  for (std::size_t f = 0; f < parent.slots.size(); ++f) {
    if (!parent.slots[f]) continue;
    next.slots[f] = parent.slots[f].Child(space, local, attributes);
    wanted = wanted || next.slots[f];
  }
  if (!wanted) {
    // Declarations made here only scope this element's subtree, which is skipped.
    bindings_.resize(mark);
    skipDepth_ = 1;
    return;
  }
  frames_.push_back(next);
}

void Decoder::StartRoot(std::string_view space, std::string_view local, const Attributes& atts) {
  rootSeen_ = true;
  static constexpr std::string_view kRoot = "Comprobante";
  if (local != kRoot) {
    Fail(Error::Of("expected element type <Comprobante> but have <" + std::string(local) + ">",
                   ErrorCode::kNotCfdi));
    return;
  }
  const bool takes3 = roots_.Takes3();
  Frame root;
  if (roots_.Takes4() && space == kCfdi4Namespace) {
    root.slots[2] = roots_.Open4(XmlName{kCfdi4Namespace, kRoot}, atts);
    frames_.push_back(root);
    return;
  }
  if (!takes3 || space != kCfdiNamespace) {
    // Identification takes every family and names the version 3 namespace,
    // as it did before 4.0 was read.
    const std::string_view want = takes3 ? kCfdiNamespace : kCfdi4Namespace;
    Fail(Error::Of("expected element <Comprobante> in name space " + std::string(want) +
                       " but have " +
                       (space.empty() ? std::string("no name space") : std::string(space)),
                   ErrorCode::kNotCfdi));
    return;
  }
  const std::array<Target, 2> opened = roots_.Open3(XmlName{kCfdiNamespace, kRoot}, atts);
  root.slots[0] = opened[0];
  root.slots[1] = opened[1];
  frames_.push_back(root);
}

void Decoder::End() {
  bindings_.resize(frames_.back().bindingsMark);
  frames_.pop_back();
  if (frames_.empty()) {
    // Whatever follows the root's end tag is never read.
    rootDone_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }
}

Outcome Decoder::SyntaxFault(bool atEnd) {
  const XML_Error code = XML_GetErrorCode(parser_);
  if (!rootSeen_ && ((atEnd && code == XML_ERROR_NO_ELEMENTS) || HoldsNoElement(xml_)))
    return Outcome::kNoElement;
  const std::string line = std::to_string(XML_GetCurrentLineNumber(parser_));
  const bool truncated = code == XML_ERROR_NO_ELEMENTS || code == XML_ERROR_UNCLOSED_TOKEN ||
                         code == XML_ERROR_PARTIAL_CHAR || code == XML_ERROR_UNCLOSED_CDATA_SECTION;
  fault_ = Error::Of(
      "XML syntax error on line " + line + ": " +
          (atEnd && truncated ? std::string("unexpected EOF") : std::string(XML_ErrorString(code))),
      ErrorCode::kDamagedXml);
  return Outcome::kFault;
}

Outcome Decoder::Run(std::string_view xml) {
  xml_ = xml;
  if (prolog::NotUtf8(xml)) {
    fault_ = Error::Of("XML syntax error on line 1: not UTF-8 text (UTF-16 or binary)",
                       ErrorCode::kDamagedXml);
    return Outcome::kFault;
  }
  // A declaration after a lead-in is checked on its own, then handed to expat
  // as blanks (its line feeds kept), so expat sees a prolog it allows and
  // counts lines as the file does.
  const XmlDeclaration decl = LateDeclaration(xml);
  std::string head;
  if (decl.end != 0) {
    if (Error err = CheckLateDeclaration(xml, decl)) {
      fault_ = std::move(err);
      return Outcome::kFault;
    }
    head.assign(xml.substr(0, decl.end));
    for (std::size_t i = decl.begin; i < decl.end; ++i) {
      if (head[i] != '\n' && head[i] != '\r') head[i] = ' ';
    }
  }

  // The encoding is fixed to UTF-8 so that expat reports the declared one to
  // OnDecl instead of acting on it.
  parser_ = XML_ParserCreate("UTF-8");
  if (!parser_) {
    fault_ = Error::Of("xml: out of memory");
    return Outcome::kFault;
  }
  // Expat draws a salt for its name tables from the system for every
  // parser, a system call per document. One secret drawn for the process
  // guards those tables against crafted collisions as well, as no document
  // can learn it.
  XML_SetHashSalt(parser_, ProcessHashSalt());
  XML_SetUserData(parser_, this);
  XML_SetXmlDeclHandler(parser_, &Decoder::OnDecl);
  XML_SetElementHandler(parser_, &Decoder::OnStart, &Decoder::OnEnd);
  XML_SetEntityDeclHandler(parser_, &Decoder::OnEntityDecl);

  // Fed in chunks: expat copies what it is given into its own buffer, and a
  // copy of a whole large document would double its footprint. Expat rescans
  // a token that is still incomplete from its start on every chunk, so the
  // chunks grow with the text read so far: a single huge token (a 16 MB
  // attribute) then costs a bounded number of rescans instead of one per 64 KB.
  std::size_t pos = 0;
  for (;;) {
    const char* data = xml.data() + pos;
    std::size_t len = std::min(std::max(kChunk, pos / 8), xml.size() - pos);
    if (pos == 0 && !head.empty()) {
      data = head.data();
      len = head.size();
    }
    const bool last = pos + len == xml.size();
    const XML_Status status =
        XML_Parse(parser_, data, static_cast<int>(len), last ? XML_TRUE : XML_FALSE);
    pos += len;
    if (fault_) return Outcome::kFault;
    if (rootDone_) return Outcome::kDecoded;
    if (status != XML_STATUS_OK) return SyntaxFault(last);
    if (last) break;
  }
  // Expat accepted the whole text without the root ever closing.
  if (!rootSeen_) return Outcome::kNoElement;
  fault_ = Error::Of("XML syntax error on line " +
                         std::to_string(XML_GetCurrentLineNumber(parser_)) + ": unexpected EOF",
                     ErrorCode::kDamagedXml);
  return Outcome::kFault;
}

Error Decoder::ErrorOf(Outcome outcome) const {
  switch (outcome) {
    case Outcome::kDecoded:
      return {};
    case Outcome::kNoElement:
      // What a table row and the command line show for such a file.
      return Error::Of("EOF", ErrorCode::kDamagedXml);
    case Outcome::kFault:
      break;
  }
  return fault_;
}

// Identification: the root's version of both 3.x families, then below the
// root only the family that version selects.
class IdentifyRoots final : public Roots {
 public:
  explicit IdentifyRoots(Identified& out) : out_(out) {}
  bool Takes3() const override { return true; }
  bool Takes4() const override { return true; }

  std::array<Target, 2> Open3(XmlName name, const Attributes& atts) override {
    Fill(kComprobante32Id, out_.c32, name, atts);
    Fill(kComprobante33Id, out_.c33, name, atts);
    // The root's attributes decide which family identification reads; the
    // other one would only be built to be thrown away.
    family_ = out_.c32.Version == "3.2"   ? Family::k32
              : out_.c33.Version == "3.3" ? Family::k33
                                          : Family::kNone;
    return {family_ == Family::k32 ? Target::Into(kComprobante32Id, out_.c32) : Target(),
            family_ == Family::k33 ? Target::Into(kComprobante33Id, out_.c33) : Target()};
  }

  Target Open4(XmlName name, const Attributes& atts) override {
    Fill(kComprobante40, out_.c40, name, atts);
    family_ = out_.c40.Version == "4.0" ? Family::k40 : Family::kNone;
    return family_ == Family::k40 ? Target::Into(kComprobante40, out_.c40) : Target();
  }

  Family Selected() const { return family_; }

 private:
  Identified& out_;
  Family family_ = Family::kNone;
};

}  // namespace

Outcome Decode(std::string_view xml, Roots& roots, Error& err) {
  Decoder decoder(roots);
  const Outcome outcome = decoder.Run(xml);
  err = decoder.ErrorOf(outcome);
  return outcome;
}

}  // namespace decode

Error DecodeForIdentification(std::string_view xml, Identified& out) {
  decode::IdentifyRoots roots(out);
  Error err;
  out.outcome = decode::Decode(xml, roots, err);
  out.family = out.outcome == Outcome::kDecoded ? roots.Selected() : Family::kNone;
  return err;
}

}  // namespace novu::files
