#include "platform/server_certificate.h"

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "platform/system_text.h"

namespace novu::platform {

namespace {

std::wstring Wide(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// The policy's verdict in the user's language, with a word of our own where
// the system's text alone would puzzle.
std::string Why(DWORD code) {
  std::string text = SystemErrorText(static_cast<int>(code));
  // A system without the message (Wine) still names the code as Windows does.
  if (text.rfind("error ", 0) == 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    text = hex;
  }
  switch (code) {
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
    case static_cast<DWORD>(CERT_E_CHAINING):
      return "not issued by an authority this computer trusts: " + text;
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
      return "made out to another host: " + text;
    case static_cast<DWORD>(CERT_E_EXPIRED):
      return "expired or not yet valid: " + text;
    default:
      return text;
  }
}

}  // namespace

std::string RefusedServerCertificate(void* schannelContext, const std::string& host) {
  auto* context = static_cast<CtxtHandle*>(schannelContext);
  PCCERT_CONTEXT cert = nullptr;
  if (!context ||
      QueryContextAttributesW(context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert) != SEC_E_OK || !cert)
    return "the server showed no certificate";

  LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH),
                    const_cast<LPSTR>(szOID_SERVER_GATED_CRYPTO),
                    const_cast<LPSTR>(szOID_SGC_NETSCAPE)};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
  para.RequestedUsage.Usage.cUsageIdentifier = static_cast<DWORD>(std::size(usages));
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // The intermediates the server sent are in the certificate's own store.
  const bool built =
      CertGetCertificateChain(nullptr, cert, nullptr, cert->hCertStore, &para, 0, nullptr, &chain);
  const DWORD buildError = GetLastError();
  CertFreeCertificateContext(cert);
  if (!built || !chain) return "its chain could not be built: " + Why(buildError);

  // Brackets are the URL's, not the name's.
  std::string name = host;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);
  std::wstring wname = Wide(name);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = wname.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  const bool judged =
      CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) != FALSE;
  // The policy can pass a chain that reaches no root at all (Wine does for a
  // leaf whose authority was not sent), so the chain's own verdict counts
  // too; only revocation that could not be checked is let through.
  const DWORD trust =
      chain->TrustStatus.dwErrorStatus &
      ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION);
  CertFreeCertificateChain(chain);
  if (!judged) return "its chain could not be judged: " + Why(GetLastError());
  if (status.dwError != 0) return Why(status.dwError);
  if (trust & CERT_TRUST_IS_NOT_TIME_VALID) return Why(static_cast<DWORD>(CERT_E_EXPIRED));
  if (trust & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return Why(static_cast<DWORD>(CERT_E_WRONG_USAGE));
  if (trust != 0) return Why(static_cast<DWORD>(CERT_E_CHAINING));
  return {};
}

}  // namespace novu::platform

#endif  // _WIN32
