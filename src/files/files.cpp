#include "files/files.h"

#include <algorithm>
#include <string_view>

#include "common/text.h"
#include "files/cfdi.h"
#include "files/paths.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace novu::files {
namespace {

Error OpError(std::string_view op, const std::string& path, const std::string& systemText) {
  std::string text;
  text.reserve(op.size() + path.size() + systemText.size() + 4);
  text.append(op).append(" ").append(path).append(": ").append(systemText);
  return Error::Of(std::move(text), ErrorCode::kUnreadable);
}

bool IsXmlName(std::string_view name) {
  const std::string_view ext = Extension(name);
  if (ext.size() != 4) return false;
  return ext[0] == '.' && (ext[1] | 0x20) == 'x' && (ext[2] | 0x20) == 'm' &&
         (ext[3] | 0x20) == 'l';
}

class Walker {
 public:
  Walker(std::vector<FoundFile>& out, std::size_t& emptyXml) : out_(out), emptyXml_(emptyXml) {}

  // Walks the root folder. It is opened by the path as the caller gave it and
  // followed if it is a link, as its examination was: the folder the user
  // chose is what they see through that link or junction. Links below it are
  // not followed. The rows below it carry the cleaned form of that path.
  Error Root(const std::string& rootpath) { return Folder(CleanPath(rootpath), rootpath, true); }

 private:
  // Reads the folder `open` and visits its entries in byte order; `path` is
  // the folder's path as rows show it. Folders below the root are already
  // known to be folders and not links, and must still be neither when opened.
  Error Folder(const std::string& path, const std::string& open, bool root) {
    std::vector<platform::FolderEntry> entries;
    if (Error err = platform::ListFolder(open, root, IsXmlName, entries)) return err;
    std::sort(entries.begin(), entries.end(),
              [](const platform::FolderEntry& a, const platform::FolderEntry& b) {
                return a.name < b.name;
              });
    for (const platform::FolderEntry& e : entries) {
      std::string child = JoinPath(path, e.name);
      if (e.examineError) return OpError("lstat", child, e.examineError.Text());
      if (e.status.kind == platform::EntryKind::kFolder) {
        if (Error err = Folder(child, child, false)) return err;
      } else if (e.examined && e.status.kind == platform::EntryKind::kFile && IsXmlName(e.name)) {
        if (e.status.size > 0) {
          out_.push_back({std::move(child), e.status.size / 1024});
        } else {
          ++emptyXml_;
        }
      }
    }
    return {};
  }

  std::vector<FoundFile>& out_;
  std::size_t& emptyXml_;
};

// The file's name without its folder and without its extension: the part
// from the last "." on, whatever its letter case, is cut off.
std::string NameOf(const std::string& path) {
  const auto slash = LastSeparator(path);
  const std::string filename = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = filename.rfind('.');
  return dot == std::string::npos ? filename : filename.substr(0, dot);
}

Error TooLarge(const std::string& path) {
  return Error::Of("read " + path + ": file larger than " + std::to_string(kMaxFileBytes >> 20) +
                       " MiB, the most one CFDI file or its PDF may hold",
                   ErrorCode::kUnreadable);
}

// Reads at most kMaxFileBytes; the error's code is the platform's, but for a
// file over the bound, which is one this program cannot read.
Error ReadWhole(const std::string& path, std::string& out) {
  Error err = platform::ReadWholeFile(path, out, kMaxFileBytes);
  if (err.Code() == ErrorCode::kTooLarge) {
    out.shrink_to_fit();
    return TooLarge(path);
  }
  return err;
}

}  // namespace

ScanResult GetFiles(const std::string& rootpath) {
  ScanResult result;
  platform::EntryStatus st;
  if (Error err = platform::StatEntry(rootpath, st)) {
    result.err = std::move(err);
    return result;
  }
  if (st.kind != platform::EntryKind::kFolder) {
    if (IsXmlName(rootpath)) {
      if (st.size > 0) {
        result.value.push_back({rootpath, st.size / 1024});
      } else {
        ++result.emptyXml;
      }
    }
    return result;
  }
  Walker walker(result.value, result.emptyXml);
  result.err = walker.Root(rootpath);
  return result;
}

LoadResult GetFile(const std::string& filepat) {
  LoadResult result;
  const auto slash = LastSeparator(filepat);
  const std::string dir = slash == std::string::npos ? std::string() : filepat.substr(0, slash + 1);
  result.value.Name = NameOf(filepat);

  if (Error err = ReadWhole(filepat, result.value.Xml)) {
    result.err = std::move(err);
    return result;
  }
  std::string pdf;
  // A missing twin is normal: the file is uploaded without it.
  if (Error err = ReadWhole(dir + result.value.Name + ".pdf", pdf)) {
    if (err.Code() != ErrorCode::kNotFound) {
      result.value.Xml.clear();
      result.value.Xml.shrink_to_fit();
      result.err = Error::Of(kUnreadableTwin + err.Text(), ErrorCode::kUnreadable);
    }
    return result;
  }
  result.value.Pdf = std::move(pdf);
  return result;
}

namespace {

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

IdentifiedFile Identify(const std::string& path, const std::vector<std::string>& accounts) {
  IdentifiedFile out;
  // Nothing of a file whose name the service cannot take is read or sent.
  out.file.Name = NameOf(path);
  if (Error bad = CheckUploadName(out.file.Name)) {
    out.err = std::move(bad);
    return out;
  }
  LoadResult loaded = GetFile(path);
  out.file = std::move(loaded.value);
  if (loaded.err) {
    out.err = std::move(loaded.err);
    return out;
  }
  out.read = true;
  out.err = out.file.ValidateCFDI();
  if (!out.err) out.owners = GetCfdiOwners(out.file.Emisor, out.file.Receptor, accounts);
  return out;
}

}  // namespace novu::files
