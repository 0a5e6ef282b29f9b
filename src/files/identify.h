#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "files/load.h"

namespace novu::files {

// Why the service cannot take `name` (a file's name without its folder and
// extension) as the name of a document, or no error: a "/" or "\\" in it
// (the service would take it as a folder), ".." alone, a control character
// or bytes that are not UTF-8 (different bytes would reach the service as
// one name). "Nombre de archivo no válido para Dorvel: " and the name as it
// can be shown, with the reason; code ErrorCode::kInvalidName.
Error CheckUploadName(std::string_view name);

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
// ValidateCFDI, then GetCfdiOwners over `cuentas`. The upload run, its dry
// run and `dorvel-cli inspect` (with no cuentas) all take it.
IdentifiedFile Identify(const std::string& path, const std::vector<std::string>& cuentas);

}  // namespace novu::files
