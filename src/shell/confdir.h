#pragma once

#include <string>
#include <string_view>

namespace novu::shell {

inline constexpr const char* kOrganization = "Talvenorex";
inline constexpr const char* kProduct = "NOVU Dorvel Uploader";

// The configuration folder and the files that live in it: the one place
// their names are written. Built once at start-up and handed to whoever
// opens one of them, so that a test builds its own instead of swapping a
// process-wide one.
struct ConfDir {
  // The folder, with a trailing separator; empty when the application-data
  // folder cannot be determined.
  std::string CONFDIR;

  // The settings store's file; empty without a folder, so that nothing is
  // loaded and saving fails.
  std::string Settings() const;
  // The error log's file; without a folder, error.log in the working folder.
  std::string Log() const;
  // The upload journal's file. Without a folder there is no journal at all:
  // the caller keeps none rather than one in the working folder.
  std::string Journal() const;
  // One of the pictures the program carries, by its file name.
  std::string Picture(std::string_view name) const;
};

// Configuration folder for the application identity: the roaming
// application-data folder, then organization, then product.
ConfDir ConfDirFor(const std::string& organization, const std::string& product);

}  // namespace novu::shell
