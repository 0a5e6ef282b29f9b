#include "api/wire.h"

#include <nlohmann/json.hpp>

#include <cstring>

#include "api/http.h"
#include "common/base64.h"
#include "common/text.h"

namespace novu::api::wire {

namespace {

const char* TypeName(const nlohmann::ordered_json& v) {
  switch (v.type()) {
    case nlohmann::ordered_json::value_t::null:
      return "null";
    case nlohmann::ordered_json::value_t::object:
      return "an object";
    case nlohmann::ordered_json::value_t::array:
      return "an array";
    case nlohmann::ordered_json::value_t::string:
      return "a string";
    case nlohmann::ordered_json::value_t::boolean:
      return "a boolean";
    case nlohmann::ordered_json::value_t::binary:
      return "binary data";
    case nlohmann::ordered_json::value_t::discarded:
      return "nothing";
    default:
      // Integers, unsigned integers and floats all land here, since no field tells them apart.
      return "a number";
  }
}

using Json = nlohmann::ordered_json;

// A numeric token gives: json: member "token" of LoginResp holds a number where a string belongs.
// The member is spelled as the service sent it.
Error Mismatch(const char* record, const std::string& member, const Json& v, const char* wanted) {
  return Error::Of("json: member \"" + member + "\" of " + record + " holds " + TypeName(v) +
                   " where " + wanted + " belongs");
}

// Null counts as success and leaves the field untouched. If a reply holds both "token":"a" and
// "Token":null, the field therefore stays "a"; with two strings, the later one wins.
Error Text(const char* record, const std::string& member, const Json& v, std::string& field) {
  if (v.is_null()) return {};
  if (!v.is_string()) return Mismatch(record, member, v, "a string");
  field = v.get_ref<const std::string&>();
  return {};
}

// Hands every member of the object `j` to `member`, in their order, and stops
// at the first that does not fit.
template <class Member>
Error EachMember(const Json& j, Member member) {
  for (const auto& [k, v] : j.items()) {
    if (Error e = member(k, v)) return e;
  }
  return {};
}

Error DecodeCuenta(const Json& j, Cuenta& c) {
  return EachMember(j, [&c](const std::string& k, const Json& v) -> Error {
    if (text::EqualsIgnoreAsciiCase(k, "idcta")) return Text("Cuenta", k, v, c.IdCta);
    if (text::EqualsIgnoreAsciiCase(k, "rfc")) return Text("Cuenta", k, v, c.Rfc);
    if (text::EqualsIgnoreAsciiCase(k, "nombre")) return Text("Cuenta", k, v, c.Nombre);
    return {};
  });
}

// Unlike Text, a null here clears what an earlier spelling of the member had filled in.
Error DecodeCuentas(const std::string& member, const Json& v, std::vector<Cuenta>& out) {
  if (v.is_null()) {
    out.clear();
    return {};
  }
  if (!v.is_array()) return Mismatch("Session", member, v, "an array");
  // Elements gather in a local list, so an error halfway leaves the caller's vector as it was.
  std::vector<Cuenta> list;
  list.reserve(v.size());
  for (const auto& e : v) {
    Cuenta c;
    // A null element still adds an empty Cuenta, so the list keeps the length of the array.
    if (!e.is_null()) {
      if (!e.is_object()) {
        return Error::Of("json: an element of \"" + member + "\" holds " + TypeName(e) +
                         " where a Cuenta object belongs");
      }
      if (Error err = DecodeCuenta(e, c)) return err;
    }
    list.push_back(std::move(c));
  }
  out = std::move(list);
  return {};
}

Error DecodeSession(const Json& j, Session& s) {
  return EachMember(j, [&s](const std::string& k, const Json& v) -> Error {
    if (text::EqualsIgnoreAsciiCase(k, "idacceso")) return Text("Session", k, v, s.IdAcceso);
    if (text::EqualsIgnoreAsciiCase(k, "acceso")) return Text("Session", k, v, s.Acceso);
    if (text::EqualsIgnoreAsciiCase(k, "Cuentas")) return DecodeCuentas(k, v, s.Cuentas);
    return {};
  });
}

// Parses `body` and checks the top-level value. A top-level null is returned
// as is when `nullIsEmpty`, which callers treat as the empty record.
// A reply is read as UTF-8 with its invalid bytes as U+FFFD: a stray Latin-1
// byte in a member that nothing reads must not fail the whole reply. The
// parser's own text quotes the bytes it read last and may cut a character in
// half, so it is mended the same way.
// Nesting deeper than the limit fails the parse as it is met, before the
// parser builds it.
struct TooDeep {};

Result<Json> ParseTop(std::string_view body, const char* record, bool nullIsEmpty) {
  Result<Json> out;
  try {
    const std::string valid = text::ValidUtf8(body);
    const Json::parser_callback_t depthBound = [](int depth, Json::parse_event_t event, Json&) {
      if ((event == Json::parse_event_t::object_start ||
           event == Json::parse_event_t::array_start) &&
          depth >= kMaxJsonDepth)
        throw TooDeep{};
      return true;
    };
    out.value = Json::parse(valid.begin(), valid.end(), depthBound);
  } catch (const Json::exception& e) {
    return {{}, Error::Of(text::ValidUtf8(e.what()))};
  } catch (const TooDeep&) {
    return {{},
            Error::Of("json: the reply nests arrays and objects deeper than " +
                      std::to_string(kMaxJsonDepth) + " levels")};
  }
  if (!out.value.is_object() && !(nullIsEmpty && out.value.is_null())) {
    return {{},
            Error::Of(std::string("json: the reply holds ") + TypeName(out.value) + " where a " +
                      record + " object belongs")};
  }
  return out;
}

// Fills a record member by member, or reports the first member that does not
// fit; a failed record is handed back empty.
template <class Record, class Member>
Result<Record> DecodeTop(std::string_view body, const char* name, bool nullIsEmpty, Member member) {
  Result<Json> j = ParseTop(body, name, nullIsEmpty);
  if (j.err) return {{}, j.err};
  Result<Record> out;
  if (j.value.is_null()) return out;
  const Error e = EachMember(
      j.value, [&](const std::string& k, const Json& v) { return member(k, v, out.value); });
  if (e) return {{}, e};
  return out;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  text::AppendJsonString(out, text, {.escapeMarkup = true, .replacementAsEscape = true});
}

std::string EncodeLogin(const LoginPayload& p) {
  std::string out;
  // The fixed text and four quotes take 23 bytes. Doubling the values is only an estimate: a "<"
  // grows to six characters, and the string then reallocates.
  out.reserve(24 + p.Correo.size() * 2 + p.Pass.size() * 2);
  out += "{\"correo\":";
  AppendJsonString(out, p.Correo);
  out += ",\"pass\":";
  AppendJsonString(out, p.Pass);
  out += '}';
  return out;
}

std::string EncodeAdd(const AddPayload& p) {
  std::string name;
  AppendJsonString(name, p.Name);
  // Either the base64 text with its two quotes, or the four letters of null. A PDF that is present
  // but empty goes out as "" and not as null.
  const std::size_t pdf = p.PdfB64 ? base64::Length(p.PdfB64->size()) + 2 : 4;
  std::string out;
  // The name is already escaped, so its exact size is known, quotes included. The fixed pieces add
  // up to 31 bytes, which the 32 covers.
  out.reserve(name.size() + base64::Length(p.XmlB64.size()) + pdf + 32);
  out += "{\"name\":";
  out += name;
  out += ",\"xmlb64\":\"";
  // The base64 alphabet has no character that JSON escapes, so the data can go between the quotes
  // as it is.
  base64::Append(out, p.XmlB64);
  out += "\",\"pdfb64\":";
  if (p.PdfB64) {
    out += '"';
    base64::Append(out, *p.PdfB64);
    out += '"';
  } else {
    out += "null";
  }
  out += '}';
  return out;
}

Result<LoginResp> DecodeLogin(std::string_view body) {
  return DecodeTop<LoginResp>(body, "LoginResp", true,
                              [](const std::string& k, const Json& v, LoginResp& out) -> Error {
                                if (text::EqualsIgnoreAsciiCase(k, "Msg")) {
                                  if (v.is_null()) return {};
                                  if (!v.is_object())
                                    return Mismatch("LoginResp", k, v, "a Session object");
                                  return DecodeSession(v, out.Msg);
                                }
                                if (text::EqualsIgnoreAsciiCase(k, "error"))
                                  return Text("LoginResp", k, v, out.Error);
                                if (text::EqualsIgnoreAsciiCase(k, "token"))
                                  return Text("LoginResp", k, v, out.Token);
                                return {};
                              });
}

Result<AddResp> DecodeAdd(std::string_view body) {
  // A top-level null is no upload's reply: a proxy or a broken service, not
  // the service accepting the CFDI.
  return DecodeTop<AddResp>(body, "AddResp", false,
                            [](const std::string& k, const Json& v, AddResp& out) -> Error {
                              if (text::EqualsIgnoreAsciiCase(k, "msg"))
                                return Text("AddResp", k, v, out.Msg);
                              if (text::EqualsIgnoreAsciiCase(k, "error"))
                                return Text("AddResp", k, v, out.Error);
                              return {};
                            });
}

}  // namespace novu::api::wire
