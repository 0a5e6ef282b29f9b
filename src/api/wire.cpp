#include "api/wire.h"

#include <nlohmann/json.hpp>

#include <cstring>

#include "common/base64.h"
#include "common/text.h"

namespace novu::dorvel::wire {

namespace {

const char* TypeName(const nlohmann::ordered_json& v) {
  switch (v.type()) {
    case nlohmann::ordered_json::value_t::null: return "null";
    case nlohmann::ordered_json::value_t::object: return "an object";
    case nlohmann::ordered_json::value_t::array: return "an array";
    case nlohmann::ordered_json::value_t::string: return "a string";
    case nlohmann::ordered_json::value_t::boolean: return "a boolean";
    case nlohmann::ordered_json::value_t::binary: return "binary data";
    case nlohmann::ordered_json::value_t::discarded: return "nothing";
    default: return "a number";
  }
}

using Json = nlohmann::ordered_json;

std::string Mismatch(const char* record, const std::string& member, const Json& v,
                     const char* wanted) {
  return "json: member \"" + member + "\" of " + record + " holds " + TypeName(v) + " where " +
         wanted + " belongs";
}

bool Text(const char* record, const std::string& member, const Json& v, std::string& field,
          std::string& why) {
  if (v.is_null()) return true;
  if (!v.is_string()) {
    why = Mismatch(record, member, v, "a string");
    return false;
  }
  field = v.get_ref<const std::string&>();
  return true;
}

bool DecodeCuenta(const Json& j, Cuenta& c, std::string& why) {
  for (const auto& [k, v] : j.items()) {
    bool ok = true;
    if (text::EqualsIgnoreAsciiCase(k, "idcta")) ok = Text("Cuenta", k, v, c.IdCta, why);
    else if (text::EqualsIgnoreAsciiCase(k, "rfc")) ok = Text("Cuenta", k, v, c.Rfc, why);
    else if (text::EqualsIgnoreAsciiCase(k, "nombre")) ok = Text("Cuenta", k, v, c.Nombre, why);
    if (!ok) return false;
  }
  return true;
}

bool DecodeSession(const Json& j, Session& s, std::string& why) {
  for (const auto& [k, v] : j.items()) {
    bool ok = true;
    if (text::EqualsIgnoreAsciiCase(k, "idacceso")) {
      ok = Text("Session", k, v, s.IdAcceso, why);
    } else if (text::EqualsIgnoreAsciiCase(k, "acceso")) {
      ok = Text("Session", k, v, s.Acceso, why);
    } else if (text::EqualsIgnoreAsciiCase(k, "Cuentas")) {
      if (v.is_null()) {
        s.Cuentas.clear();
        continue;
      }
      if (!v.is_array()) {
        why = Mismatch("Session", k, v, "an array");
        return false;
      }
      std::vector<Cuenta> list;
      list.reserve(v.size());
      for (const auto& e : v) {
        Cuenta c;
        if (!e.is_null()) {
          if (!e.is_object()) {
            why = "json: an element of \"" + k + "\" holds " + TypeName(e) +
                  " where a Cuenta object belongs";
            return false;
          }
          if (!DecodeCuenta(e, c, why)) return false;
        }
        list.push_back(std::move(c));
      }
      s.Cuentas = std::move(list);
    }
    if (!ok) return false;
  }
  return true;
}

// Parses `body` and checks the top-level value; false with `why` set on failure.
// A top-level null leaves `j` null, which callers treat as the empty record.
// A reply is read as UTF-8 with its invalid bytes as U+FFFD: a stray Latin-1
// byte in a member that nothing reads must not fail the whole reply. The
// parser's own text quotes the bytes it read last and may cut a character in
// half, so it is mended the same way.
bool ParseTop(std::string_view body, const char* record, Json& j, std::string& why) {
  try {
    const std::string valid = text::ValidUtf8(body);
    j = Json::parse(valid.begin(), valid.end());
  } catch (const Json::exception& e) {
    why = text::ValidUtf8(e.what());
    return false;
  }
  if (!j.is_null() && !j.is_object()) {
    why = std::string("json: the reply holds ") + TypeName(j) + " where a " + record +
          " object belongs";
    return false;
  }
  return true;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  text::AppendJsonString(out, text, {.escapeMarkup = true, .replacementAsEscape = true});
}

std::string EncodeLogin(const LoginPayload& p) {
  std::string out;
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
  const std::size_t pdf = p.PdfB64 ? base64::Length(p.PdfB64->size()) + 2 : 4;
  std::string out;
  out.reserve(name.size() + base64::Length(p.XmlB64.size()) + pdf + 32);
  out += "{\"name\":";
  out += name;
  out += ",\"xmlb64\":\"";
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

bool DecodeLogin(std::string_view body, LoginResp& out, std::string& why) {
  Json j;
  if (!ParseTop(body, "LoginResp", j, why)) return false;
  if (j.is_null()) return true;
  for (const auto& [k, v] : j.items()) {
    bool ok = true;
    if (text::EqualsIgnoreAsciiCase(k, "Msg")) {
      if (v.is_null()) continue;
      if (!v.is_object()) {
        why = Mismatch("LoginResp", k, v, "a Session object");
        return false;
      }
      ok = DecodeSession(v, out.Msg, why);
    } else if (text::EqualsIgnoreAsciiCase(k, "error")) {
      ok = Text("LoginResp", k, v, out.Error, why);
    } else if (text::EqualsIgnoreAsciiCase(k, "token")) {
      ok = Text("LoginResp", k, v, out.Token, why);
    }
    if (!ok) return false;
  }
  return true;
}

bool DecodeAdd(std::string_view body, AddResp& out, std::string& why) {
  Json j;
  if (!ParseTop(body, "AddResp", j, why)) return false;
  if (j.is_null()) return true;
  for (const auto& [k, v] : j.items()) {
    bool ok = true;
    if (text::EqualsIgnoreAsciiCase(k, "msg")) ok = Text("AddResp", k, v, out.Msg, why);
    else if (text::EqualsIgnoreAsciiCase(k, "error")) ok = Text("AddResp", k, v, out.Error, why);
    if (!ok) return false;
  }
  return true;
}

}  // namespace novu::dorvel::wire
