#pragma once

// Windows: our own check of a TLS server's certificate, beside Schannel's.
// Schannel verifies the chain and the name on Windows itself, but not under
// Wine, where no test could show that a bad certificate is refused; this
// check runs through the system's chain engine and SSL policy (CryptoAPI),
// which Wine implements, so the refusal is the same on both and testable.

#ifdef _WIN32

#include <string>

namespace novu::platform {

// Why the certificate that the server of the Schannel security context
// `schannelContext` (a CtxtHandle*, as libcurl's CURLINFO_TLS_SSL_PTR gives
// it) presented is not to be trusted for `host`; empty when it is. The chain
// must reach a root the current user trusts, for server authentication, and
// be made out to `host`; revocation that cannot be checked is no refusal
// (Schannel itself checks it where it can).
std::string RefusedServerCertificate(void* schannelContext, const std::string& host);

}  // namespace novu::platform

#endif  // _WIN32
