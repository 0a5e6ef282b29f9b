#pragma once
// This process's environment as tests change it: the proxy variables a test
// against a server on loopback must not inherit, and a variable changed for
// one test and given back as it was.

#include <cstdlib>
#include <optional>
#include <string>

#include "support/system.h"

namespace novu::testing {

// Every variable libcurl may take a proxy or a proxy exemption from, in both
// spellings.
inline constexpr const char* kProxyVariables[] = {"HTTP_PROXY",  "http_proxy", "HTTPS_PROXY",
                                                  "https_proxy", "NO_PROXY",   "no_proxy",
                                                  "ALL_PROXY",   "all_proxy"};

inline void ClearProxyVariables() {
  for (const char* name : kProxyVariables) UnsetEnv(name);
}

// Holds one variable's value from its construction and puts it back (or
// removes the variable, if it had none) when it goes.
class SavedEnv {
 public:
  explicit SavedEnv(std::string name) : name_(std::move(name)) {
    if (const char* value = std::getenv(name_.c_str())) value_ = value;
  }
  ~SavedEnv() {
    if (value_)
      SetEnv(name_, *value_);
    else
      UnsetEnv(name_);
  }
  SavedEnv(const SavedEnv&) = delete;
  SavedEnv& operator=(const SavedEnv&) = delete;

  // The value it had, or "" when it had none.
  std::string Old() const { return value_.value_or(""); }

 private:
  std::string name_;
  std::optional<std::string> value_;
};

}  // namespace novu::testing
