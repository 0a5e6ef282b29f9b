#include "api/wire.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace novu::dorvel::wire {

namespace {

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Length of the longest valid UTF-8 sequence at the start of `s`, 0 if the
// first byte does not start one. Overlong forms, surrogates and code points
// above U+10FFFF are invalid.
std::size_t ValidUtf8Prefix(const unsigned char* s, std::size_t n) {
  const unsigned char c = s[0];
  if (c < 0x80) return 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (n < len) return 0;
  if (s[1] < lo || s[1] > hi) return 0;
  for (std::size_t i = 2; i < len; ++i) {
    if (s[i] < 0x80 || s[i] > 0xBF) return 0;
  }
  return len;
}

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

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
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
    if (SameName(k, "idcta")) ok = Text("Cuenta", k, v, c.IdCta, why);
    else if (SameName(k, "rfc")) ok = Text("Cuenta", k, v, c.Rfc, why);
    else if (SameName(k, "nombre")) ok = Text("Cuenta", k, v, c.Nombre, why);
    if (!ok) return false;
  }
  return true;
}

bool DecodeSession(const Json& j, Session& s, std::string& why) {
  for (const auto& [k, v] : j.items()) {
    bool ok = true;
    if (SameName(k, "idacceso")) {
      ok = Text("Session", k, v, s.IdAcceso, why);
    } else if (SameName(k, "acceso")) {
      ok = Text("Session", k, v, s.Acceso, why);
    } else if (SameName(k, "Cuentas")) {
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
bool ParseTop(std::string_view body, const char* record, Json& j, std::string& why) {
  try {
    j = Json::parse(body.begin(), body.end());
  } catch (const Json::exception& e) {
    why = e.what();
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

std::size_t Base64Length(std::size_t raw) { return (raw + 2) / 3 * 4; }

void AppendBase64(std::string& out, std::string_view raw) {
  const std::size_t start = out.size();
  out.resize(start + Base64Length(raw.size()));
  char* d = out.data() + start;
  const auto* s = reinterpret_cast<const unsigned char*>(raw.data());
  std::size_t n = raw.size();
  while (n >= 3) {
    const std::uint32_t v = (std::uint32_t{s[0]} << 16) | (std::uint32_t{s[1]} << 8) | s[2];
    d[0] = kB64[v >> 18];
    d[1] = kB64[(v >> 12) & 63];
    d[2] = kB64[(v >> 6) & 63];
    d[3] = kB64[v & 63];
    s += 3;
    d += 4;
    n -= 3;
  }
  if (n > 0) {
    const std::uint32_t v = (std::uint32_t{s[0]} << 16) | (n > 1 ? std::uint32_t{s[1]} << 8 : 0);
    d[0] = kB64[v >> 18];
    d[1] = kB64[(v >> 12) & 63];
    d[2] = n > 1 ? kB64[(v >> 6) & 63] : '=';
    d[3] = '=';
  }
}

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c >= 0x80) {
      const std::size_t len = ValidUtf8Prefix(s + i, n - i);
      if (len == 0) {
        out += "\\ufffd";
        ++i;
      } else {
        out.append(text.data() + i, len);
        i += len;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == '<' || c == '>' || c == '&') {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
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
  const std::size_t pdf = p.PdfB64 ? Base64Length(p.PdfB64->size()) + 2 : 4;
  std::string out;
  out.reserve(name.size() + Base64Length(p.XmlB64.size()) + pdf + 32);
  out += "{\"name\":";
  out += name;
  out += ",\"xmlb64\":\"";
  AppendBase64(out, p.XmlB64);
  out += "\",\"pdfb64\":";
  if (p.PdfB64) {
    out += '"';
    AppendBase64(out, *p.PdfB64);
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
    if (SameName(k, "Msg")) {
      if (v.is_null()) continue;
      if (!v.is_object()) {
        why = Mismatch("LoginResp", k, v, "a Session object");
        return false;
      }
      ok = DecodeSession(v, out.Msg, why);
    } else if (SameName(k, "error")) {
      ok = Text("LoginResp", k, v, out.Error, why);
    } else if (SameName(k, "token")) {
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
    if (SameName(k, "msg")) ok = Text("AddResp", k, v, out.Msg, why);
    else if (SameName(k, "error")) ok = Text("AddResp", k, v, out.Error, why);
    if (!ok) return false;
  }
  return true;
}

}  // namespace novu::dorvel::wire
