#pragma once

#include <string>

#include "common/error.h"

namespace novu::engine {

// Failures in the words of whoever meets them, with what to do about them.
// The error's own text stays what the row, the error log and the command
// line's "error" keep; these explanations are shown beside it, with the
// text as the detail.

// A row's failure. An upload's names the account it was for.
// `host`: the service's host name, for the failures of the connection.
std::string ExplainRowError(const Error& err, const std::string& host);

// The login's failure, for its message box.
std::string ExplainLoginError(const Error& err, const std::string& host);

// A folder scan's failure for `folder`, as the user gave it.
std::string ExplainScanError(const Error& err, const std::string& folder);

// The host name of a service address ("https://host:port/path" gives "host").
std::string HostOf(const std::string& address);

// The message a service's JSON reply carries in its "error" member, found
// anywhere in `text`; empty when there is none.
std::string ServiceMessage(const std::string& text);

}  // namespace novu::engine
