#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/error.h"

namespace novu::files {

// One loaded file, owned by the worker that loaded it.
struct File {
  std::string Name;                // file name without folder and extension
  std::optional<std::string> Pdf;  // PDF twin; nullopt when it could not be read
  std::string Xml;                 // XML file content
  std::string Version;             // "3.2" / "3.3" / "4.0" after ValidateCFDI
  std::string Emisor;              // issuer RFC after ValidateCFDI
  std::string Receptor;            // receiver RFC after ValidateCFDI
  std::string UUID;                // the stamp's UUID after ValidateCFDI; empty without a stamp

  // Identifies the file as CFDI 3.2, 3.3 or 4.0 and takes both RFCs and the
  // stamp's UUID. On error the file is left unchanged. One step of the
  // identification (files/identify.h).
  Error ValidateCFDI();
};

// The most bytes GetFile reads of an XML file or of its PDF twin: far above any
// real invoice, and low enough that six workers reading at once cannot exhaust
// a desktop's memory on a stray disk image named .xml.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{256} << 20;

// Loads the XML file and its PDF twin. Only a twin that is not there means
// "no PDF": one that is there but cannot be read (access denied, a folder of
// that name, held by another program, larger than kMaxFileBytes) is an error
// naming it, for an invoice uploaded without its PDF could never get it
// later (the service refuses the same invoice twice). On an error the file
// still carries its Name, and nothing else.
using LoadResult = Result<File>;
LoadResult GetFile(const std::string& filepat);

// What GetFile puts before the read error of a twin that is there but cannot
// be read.
inline constexpr char kUnreadableTwin[] = "No se pudo leer el PDF; no se subió el CFDI: ";

// The file's name without its folder and without its extension, as a
// loaded File names it: the part from the last "." on, whatever its letter
// case, is cut off.
std::string NameOf(const std::string& path);

}  // namespace novu::files
