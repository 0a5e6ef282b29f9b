/*
 * Splits an address into scheme and host with libcurl's URL parser and draws two verdicts from the
 * pair: whether it points at this machine, and whether plain http rules it out as a service
 * address. When no pair can be had, the first verdict is false and the second is no error.
 */
#include "api/service_address.h"

#include <curl/curl.h>

#include <algorithm>
#include <optional>
#include <string>

#include "api/curl_lazy.h"
#include "common/text.h"
#include "platform/proxy_rules.h"

namespace novu::api {

namespace {

struct SchemeAndHost {
  std::string scheme, host;
};

// Parsed by the same parser the requests use, so that the address judged
// is the address connected to.
std::optional<SchemeAndHost> Parse(std::string_view url) {
  if (CurlLoadError()) return std::nullopt;
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<SchemeAndHost> out;
  // The flag lets schemes libcurl cannot transfer parse too, so the callers judge them by name.
  if (curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) ==
      CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && scheme && host) {
      out = SchemeAndHost{scheme, host};
      std::transform(out->scheme.begin(), out->scheme.end(), out->scheme.begin(), text::LowerAscii);
    }
    // Both pointers start null and curl_free ignores null, so a scheme fetched before the host
    // failed is still released.
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(u);
  return out;
}

}  // namespace

bool LeadsToThisMachine(std::string_view url) {
  const std::optional<SchemeAndHost> a = Parse(url);
  return a && (a->scheme == "http" || a->scheme == "https") && platform::IsLoopbackHost(a->host);
}

Error CheckServiceAddress(std::string_view base) {
  const std::optional<SchemeAndHost> a = Parse(base);
  if (!a || a->scheme != "http" || platform::IsLoopbackHost(a->host)) return {};
  return Error::Of("La dirección del servicio Dorvel (" + text::ValidUtf8(base) +
                   ") no usa https://, así que la contraseña viajaría sin cifrar; no se envió "
                   "nada. Use la dirección https:// del servicio (http:// solo se admite hacia "
                   "este mismo equipo: localhost, 127.0.0.1 o ::1).");
}

}  // namespace novu::api
