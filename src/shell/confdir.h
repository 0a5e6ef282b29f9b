#pragma once

#include <string>

namespace novu::shell {

inline constexpr const char* kOrganization = "Talvenorex";
inline constexpr const char* kProduct = "NOVU Dorvel Uploader";

// Configuration folder for the application identity: the roaming
// application-data folder, then organization, then product, with a trailing
// separator. Empty when the application-data folder cannot be determined.
std::string ConfigDirFor(const std::string& organization, const std::string& product);

// CONFDIR: written once at start-up, read afterwards.
void SetCONFDIR(std::string dir);
const std::string& CONFDIR();

}  // namespace novu::shell
