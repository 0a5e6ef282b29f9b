#pragma once

// The machinery of the decoder's record tables, kept apart from the tables
// themselves (cfdi_tables.h, and the tests' full ones) and the expat driver
// (decoder.cpp) that uses them. Only decoders include it.
//
// Each record type R has one Table<R>: the attributes and namespace
// declarations it keeps, and the child elements it decodes, each with the
// typed function that opens the child's record inside R. Every entry names
// members of R itself, so a table written for one record and used for
// another does not compile (see the static_asserts after the tables).

#include <concepts>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "files/cfdi.h"

namespace novu::files::decode {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

enum class Space : unsigned char { Cfdi, Cfdi4, Tfd };

constexpr std::string_view Uri(Space s) {
  return s == Space::Cfdi ? kCfdiNamespace : s == Space::Cfdi4 ? kCfdi4Namespace : kTfdNamespace;
}

struct Binding {
  std::string prefix;  // empty for the default namespace
  std::string uri;
};

// The namespace a prefix stands for under `bindings` (innermost last).
inline std::string_view Lookup(const std::vector<Binding>& bindings, std::string_view prefix) {
  for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
    if (it->prefix == prefix) return it->uri;
  }
  if (prefix.empty()) return {};
  if (prefix == "xml") return kXmlNamespace;
  return prefix;  // undeclared: a namespace named after the prefix
}

// The attributes written on an element, as expat hands them over (name, value,
// name, value...), with the prefix bindings in force there.
struct Attributes {
  const char** begin;
  const char** end;
  const std::vector<Binding>* bindings;
};

// ---- record tables -----------------------------------------------------------
//
// Each record type R has one Table<R>: the attributes and namespace
// declarations it keeps, and the child elements it decodes, each with the
// typed function that opens the child's record inside R. Every entry names
// members of R itself, so a table written for one record and used for
// another does not compile (see the static_asserts after the tables).

class Target;

template <class R>
struct AttrField {
  std::string_view name;
  std::string R::*member;
};

template <class R>
struct XmlnsField {
  std::string_view prefix;
  std::string R::*member;
};

template <class R>
struct ChildField {
  std::string_view name;
  Space space;
  std::string_view item;  // set for a list wrapper: the name of the entries inside it
  // Opens the record the element (or each entry of the wrapper) decodes into:
  // the optional, made on first use, or a new list entry; fills it from the
  // element's attributes.
  Target (*open)(R& rec, XmlName name, const Attributes& atts);
};

template <class R>
struct Table {
  using Record = R;
  std::span<const AttrField<R>> attrs;
  std::span<const XmlnsField<R>> xmlns;
  std::string R::*schemaLocation = nullptr;  // null when the record has no such field
  std::span<const ChildField<R>> children;
};

// Where one family decodes the children of an open element: into a record
// through its table, or, inside a list wrapper, into new entries of one list
// of a record. An empty target takes nothing. A target is only made from a
// table (or a field) and a record of the same type, so the erased pointers
// below are always read back as what they were made from.
class Target {
 public:
  Target() = default;

  template <class R>
  static Target Into(const Table<R>& table, R& rec) {
    return Target(&StepInto<R>, &table, &rec);
  }

  explicit operator bool() const { return rec_ != nullptr; }

  // The target of a child element; empty when this one does not want it.
  Target Child(std::string_view space, std::string_view local, const Attributes& atts) const {
    return step_(where_, rec_, space, local, atts);
  }

 private:
  using Step = Target (*)(const void* where, void* rec, std::string_view space,
                          std::string_view local, const Attributes& atts);
  Target(Step step, const void* where, void* rec) : step_(step), where_(where), rec_(rec) {}

  template <class R>
  static Target StepInto(const void* where, void* rec, std::string_view space,
                         std::string_view local, const Attributes& atts) {
    const Table<R>& table = *static_cast<const Table<R>*>(where);
    R& r = *static_cast<R*>(rec);
    for (const ChildField<R>& child : table.children) {
      if (local != child.name || space != Uri(child.space)) continue;
      // The wrapper's own attributes are not kept.
      if (!child.item.empty()) return Target(&StepInList<R>, &child, &r);
      return child.open(r, XmlName{Uri(child.space), child.name}, atts);
    }
    return {};
  }

  template <class R>
  static Target StepInList(const void* where, void* rec, std::string_view space,
                           std::string_view local, const Attributes& atts) {
    const ChildField<R>& list = *static_cast<const ChildField<R>*>(where);
    if (local != list.item || space != Uri(list.space)) return {};
    return list.open(*static_cast<R*>(rec), XmlName{Uri(list.space), list.item}, atts);
  }

  Step step_ = nullptr;
  const void* where_ = nullptr;
  void* rec_ = nullptr;
};

template <class R>
void Fill(const Table<R>& table, R& rec, XmlName name, const Attributes& atts) {
  rec.XMLName = name;
  for (const char** a = atts.begin; a < atts.end; a += 2) {
    const std::string_view qname = a[0];
    const char* value = a[1];
    const auto colon = qname.find(':');
    const std::string_view alocal =
        colon == std::string_view::npos ? qname : qname.substr(colon + 1);
    for (const AttrField<R>& f : table.attrs) {
      if (f.name == alocal) rec.*f.member = value;
    }
    if (colon == std::string_view::npos) continue;
    const std::string_view prefix = qname.substr(0, colon);
    if (prefix == "xmlns") {
      for (const XmlnsField<R>& f : table.xmlns) {
        if (f.prefix == alocal) rec.*f.member = value;
      }
    } else if (table.schemaLocation && alocal == "schemaLocation" &&
               Lookup(*atts.bindings, prefix) == kXsiNamespace) {
      rec.*table.schemaLocation = value;
    }
  }
}

template <class T>
struct MemberOf;
template <class C, class V>
struct MemberOf<V C::*> {
  using Class = C;
  using Value = V;
};
template <auto M>
using ClassOf = typename MemberOf<decltype(M)>::Class;
template <auto M>
using ValueOf = typename MemberOf<decltype(M)>::Value;
template <const auto& T>
using RecordOf = typename std::remove_cvref_t<decltype(T)>::Record;

// `M` holds at most one record of the table's type.
template <auto M, const auto& T>
concept HoldsOne = std::same_as<ValueOf<M>, std::optional<RecordOf<T>>>;
// `M` is a list of records of the table's type.
template <auto M, const auto& T>
concept HoldsList = std::same_as<ValueOf<M>, std::vector<RecordOf<T>>> ||
    std::same_as<ValueOf<M>, std::deque<RecordOf<T>>>;

template <auto M, const auto& T>
Target Opt(ClassOf<M>& rec, XmlName name, const Attributes& atts) requires HoldsOne<M, T> {
  auto& held = rec.*M;
  if (!held) held.emplace();
  Fill(T, *held, name, atts);
  return Target::Into(T, *held);
}

// Like Opt, while the record's field `F` is still empty: the first occurrence
// that gives it a value keeps it, and later ones are passed over. An invoice
// is known by its first stamp, where the full records let a later one
// overwrite it.
template <auto M, const auto& T, auto F>
Target FirstWith(ClassOf<M>& rec, XmlName name, const Attributes& atts) requires HoldsOne<M, T> {
  auto& held = rec.*M;
  if (held && !((*held).*F).empty()) return {};
  return Opt<M, T>(rec, name, atts);
}

template <auto M, const auto& T>
Target Append(ClassOf<M>& rec, XmlName name, const Attributes& atts) requires HoldsList<M, T> {
  auto& entry = (rec.*M).emplace_back();
  Fill(T, entry, name, atts);
  return Target::Into(T, entry);
}

// The compiler refuses a table entry that names another record's member, a
// child table of another type than the field holds, and a table bound to a
// record of another type: the tables' static_asserts check it with these.
template <class R, auto M>
concept ReadsInto = requires {
  AttrField<R>{"a", M};
};
template <class R, auto M, const auto& T>
concept OpensOne = requires {
  ChildField<R>{"a", Space::Cfdi, {}, &Opt<M, T>};
};
template <class R, auto M, const auto& T>
concept OpensEach = requires {
  ChildField<R>{"a", Space::Cfdi, "b", &Append<M, T>};
};
template <const auto& T, class R>
concept Binds = requires(R& rec) {
  Target::Into(T, rec);
};

}  // namespace novu::files::decode
