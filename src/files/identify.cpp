/*
 * Turns a path into a loaded, identified and matched CFDI. Identify checks the name, loads the
 * file, decodes its XML and compares both RFCs with the accounts, stopping at the first error
 * because each step needs what the one before left in the File. No state is kept between calls:
 * the File and the error travel in the result.
 */
#include "files/identify.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "common/text.h"
#include "files/cfdi.h"

namespace novu::files {

namespace {

// The three decoded types share these member names, so one template serves them. An absent issuer,
// receiver or stamp yields an empty string, which also overwrites what an earlier call left.
template <class C>
void TakeParties(const C& c, File& file) {
  file.Version = c.Version;
  file.Emisor = c.Emisor ? c.Emisor->Rfc : std::string();
  file.Receptor = c.Receptor ? c.Receptor->Rfc : std::string();
  file.UUID = c.Complemento && c.Complemento->TimbreFiscalDigital
                  ? c.Complemento->TimbreFiscalDigital->UUID
                  : std::string();
}

}  // namespace

// Writes to the file only once decoding has succeeded and a family is known.
Error File::ValidateCFDI() {
  Identified id;
  if (Error err = DecodeForIdentification(Xml, id)) return err;
  switch (id.family) {
    case Family::k32:
      TakeParties(id.c32, *this);
      return {};
    case Family::k33:
      TakeParties(id.c33, *this);
      return {};
    case Family::k40:
      TakeParties(id.c40, *this);
      return {};
    case Family::kNone:
      break;
  }
  // A root in the 4.0 namespace names 4.0 among the versions it is not.
  if (id.c40.XMLName.Space == kCfdi4Namespace)
    return Error::Of("Archivo XML no es un CFDI Valido 3.2, 3.3 o 4.0 ", ErrorCode::kNotCfdi);
  return Error::Of("Archivo XML no es un CFDI Valido 3.2 o 3.3 ", ErrorCode::kNotCfdi);
}

std::string NoOwnerNote(const std::string& emisor, const std::string& receptor) {
  // An RFC is shown as the document holds it; an empty one still has to read
  // as something.
  const auto rfc = [](const std::string& r) { return r.empty() ? std::string("(sin RFC)") : r; };
  return "Sin cuenta: ni el emisor " + rfc(emisor) + " ni el receptor " + rfc(receptor) +
         " son cuentas de este usuario; no se subió";
}

std::vector<std::string> GetCfdiOwners(const std::string& emisor, const std::string& receptor,
                                       const std::vector<std::string>& cuentas) {
  std::vector<std::string> c;
  for (const std::string& cuenta : cuentas) {
    // Two separate tests, not an else: with issuer and receiver both "A", the account "A" is
    // listed twice.
    if (cuenta == emisor) c.push_back(cuenta);
    if (cuenta == receptor) c.push_back(cuenta);
  }
  return c;
}

Error CheckUploadName(std::string_view name) {
  const char* why = nullptr;
  if (name.find_first_of("/\\") != std::string_view::npos) {
    why = "lleva / o \\";
  } else if (name == "..") {
    why = "un documento no puede llamarse así";
  } else if (std::any_of(name.begin(), name.end(), [](char ch) {
               // Where char is signed, the bytes of "ñ" are negative and would pass for control
               // characters without this cast.
               const auto c = static_cast<unsigned char>(ch);
               return c < 0x20 || c == 0x7f;
             })) {
    why = "lleva un carácter de control";
  } else if (text::ValidUtf8(name) != name) {
    why = "no está en UTF-8 válido";
  }
  if (!why) return {};
  return Error::Of("Nombre de archivo no válido para Dorvel: \"" +
                       text::OneLine(text::ValidUtf8(name)) + "\" (" + why + "); no se subió",
                   ErrorCode::kInvalidName);
}

IdentifiedFile Identify(const std::string& path, const std::vector<std::string>& cuentas) {
  IdentifiedFile out;
  // Nothing of a file whose name the service cannot take is read or sent.
  out.file.Name = NameOf(path);
  if (Error bad = CheckUploadName(out.file.Name)) {
    out.err = std::move(bad);
    return out;
  }
  LoadResult loaded = GetFile(path);
  // Moved before the error is looked at, so that a failed load also hands over its File.
  out.file = std::move(loaded.value);
  if (loaded.err) {
    out.err = std::move(loaded.err);
    return out;
  }
  // Set before identification: a file that was read but is no CFDI has read true and err set.
  out.read = true;
  out.err = out.file.ValidateCFDI();
  if (!out.err) out.owners = GetCfdiOwners(out.file.Emisor, out.file.Receptor, cuentas);
  return out;
}

}  // namespace novu::files
