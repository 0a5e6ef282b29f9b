#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // stamp's UUID. On error the file is left unchanged.
  Error ValidateCFDI();
};

// A candidate XML file as the scan found it; the engine makes a row of it.
struct FoundFile {
  std::string Path;   // below the root, in the root's cleaned form
  std::int64_t Size;  // KB
};

// Candidate XML files below rootpath, in visiting order. On a failure, the files
// found before it and the failure's error. rootpath itself is followed when it
// is a link (a symbolic link, or a junction on Windows); links below it are
// not. Empty files named .xml are no candidates (an interrupted download leaves
// them), but they are counted, so that none vanishes without a word.
struct ScanResult : Result<std::vector<FoundFile>> {
  std::size_t emptyXml = 0;  // files named .xml of no bytes, left out
};
ScanResult GetFiles(const std::string& rootpath);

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

// Why the service cannot take `name` (a file's name without its folder and
// extension) as the name of a document, or no error: a "/" or "\\" in it
// (the service would take it as a folder), ".." alone, a control character
// or bytes that are not UTF-8 (different bytes would reach the service as
// one name). "Nombre de archivo no válido para Dorvel: " and the name as it
// can be shown, with the reason; code ErrorCode::kInvalidName.
Error CheckUploadName(std::string_view name);

// What GetFile puts before the read error of a twin that is there but cannot
// be read.
inline constexpr char kUnreadableTwin[] = "No se pudo leer el PDF; no se subió el CFDI: ";

// The note of a CFDI whose issuer and receiver are no account of the login.
std::string NoOwnerNote(const std::string& emisor, const std::string& receptor);

// Account RFCs (in order, with repetitions) that own an invoice.
std::vector<std::string> GetCfdiOwners(const std::string& emisor, const std::string& receptor,
                                       const std::vector<std::string>& cuentas);

// A file read, identified and matched with the accounts of a login.
struct IdentifiedFile {
  File file;                        // as read; Version and the RFCs set once identified
  Error err;                        // the first failure: the read's, or else the identification's
  bool read = false;                // the XML and its twin were read
  std::vector<std::string> owners;  // the accounts that own it; empty on a failure
};

// The one road from a path to the accounts a file goes to: GetFile, then
// ValidateCFDI, then GetCfdiOwners over `accounts`. The upload run, its dry
// run and `dorvel-cli inspect` (with no accounts) all take it.
IdentifiedFile Identify(const std::string& path, const std::vector<std::string>& accounts);

}  // namespace novu::files
