#pragma once

// Whether an address may carry the login's password: the rule both programs
// apply to the service's address before anything is sent to it.

#include <string_view>

#include "common/error.h"

namespace novu::api {

// Whether `url` is an http or https address of this machine: its host is
// "localhost", an address of 127.0.0.0/8 or ::1, written as such. A name that
// a resolver maps to 127.0.0.1 does not count: nothing is looked up.
bool LeadsToThisMachine(std::string_view url);

// Refuses a plain http:// service address unless it leads to this machine,
// for the password would travel unencrypted; the text says to use https.
// Looks at the text alone: no name is looked up and no connection made. An
// address that does not parse is left to the request, which then fails
// before sending anything.
Error CheckServiceAddress(std::string_view base);

}  // namespace novu::api
