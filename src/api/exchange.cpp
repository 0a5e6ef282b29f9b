#include "api/exchange.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/text.h"
#include "platform/system_text.h"

namespace novu::api::detail {

namespace {

// The value of header `name` in `line` ("Name: value\r\n"), if it is that header.
bool HeaderValue(std::string_view line, std::string_view name, std::string& value) {
  if (line.size() <= name.size() || line[name.size()] != ':' ||
      !text::EqualsIgnoreAsciiCase(line.substr(0, name.size()), name))
    return false;
  std::string_view v = line.substr(name.size() + 1);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' '))
    v.remove_suffix(1);
  value = std::string(v);
  return true;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const size_t len = size * n;
  x->received += static_cast<curl_off_t>(len);
  std::string_view line(data, len);
  if (line.rfind("HTTP/", 0) == 0) {
    x->headDone = false;
    x->contentType.clear();
    x->retryAfter.clear();
    const auto sp = line.find(' ');
    x->status =
        sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
  } else if (line == "\r\n" || line == "\n") {
    if (x->status >= 200) x->headDone = true;
  } else if (!HeaderValue(line, "Content-Type", x->contentType)) {
    HeaderValue(line, "Retry-After", x->retryAfter);
  }
  return len;
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const size_t len = size * n;
  x->received += static_cast<curl_off_t>(len);
  if (x->body.size() + len > x->limits->maxReplyBytes) {
    x->stop = Stop::kTooBig;
    return 0;
  }
  try {
    x->body.append(data, len);
  } catch (const std::bad_alloc&) {
    x->stop = Stop::kOutOfMemory;
    return 0;
  }
  return len;
}

int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* x = static_cast<Exchange*>(user);
  const Limits& limits = *x->limits;
  const auto now = Clock::now();
  const auto stop = [x](Stop why) {
    x->stop = why;
    return 1;
  };
  if (limits.cancel && limits.cancel->load(std::memory_order_relaxed)) return stop(Stop::kCancel);
  if (now >= x->deadline) return stop(Stop::kWhole);
  if (dlnow != x->lastDl || ulnow != x->lastUl) {
    x->lastDl = dlnow;
    x->lastUl = ulnow;
    x->lastMove = now;
  } else if (now - x->lastMove >= limits.stall) {
    return stop(Stop::kStall);
  }
  // The floor is judged while bytes are due to move: not before the first
  // one, and not while the service works on a request it has whole and has
  // not begun to answer (the stall bound covers that wait).
  const curl_off_t moved = ulnow + x->received;
  const bool waiting =
      moved == 0 || (ulnow >= static_cast<curl_off_t>(x->upload.size()) && x->received == 0);
  if (waiting) {
    x->windowStart = now;
    x->windowBase = moved;
  } else if (now - x->windowStart >= limits.slowWindow) {
    const double seconds = std::chrono::duration<double>(now - x->windowStart).count();
    if (static_cast<double>(moved - x->windowBase) <
        seconds * static_cast<double>(limits.slowFloorBytesPerSecond))
      return stop(Stop::kSlow);
    x->windowStart = now;
    x->windowBase = moved;
  }
  return 0;
}

// A bound as the user reads it: "60 segundos", or milliseconds when it is
// not a whole number of seconds (the tests' short bounds).
std::string Duration(std::chrono::milliseconds d) {
  const auto ms = d.count();
  if (ms % 1000 != 0) return std::to_string(ms) + (ms == 1 ? " milisegundo" : " milisegundos");
  return std::to_string(ms / 1000) + (ms == 1000 ? " segundo" : " segundos");
}

// libcurl's detailed text, when it says more than the code's generic one:
// "Could not resolve host: dorvel.mx" beside "Couldn't resolve host name".
// A detail that ends by repeating the generic text is shown without it.
std::string Detail(const Exchange& x, std::string_view generic) {
  std::string detail = platform::LibraryTextToUtf8(x.detail);
  while (!detail.empty() &&
         (detail.back() == '\n' || detail.back() == '\r' || detail.back() == ' '))
    detail.pop_back();
  const std::string repeated = ": " + std::string(generic);
  if (detail.size() > repeated.size() &&
      detail.compare(detail.size() - repeated.size(), repeated.size(), repeated) == 0)
    detail.resize(detail.size() - repeated.size());
  if (detail == generic) return {};
  return detail;
}

// What kind of failure libcurl's code is.
ErrorCode CodeOf(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return ErrorCode::kConnect;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return ErrorCode::kProxy;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CLIENTCERT:
      return ErrorCode::kTls;
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorCode::kTimeout;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_FAIL_REWIND:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return ErrorCode::kReset;
    case CURLE_BAD_CONTENT_ENCODING:
      return ErrorCode::kBadReply;
    default:
      return ErrorCode::kOther;
  }
}

}  // namespace

// The body goes out from the caller's buffer, copied only into libcurl's own.
size_t OnRead(char* buffer, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const size_t len = std::min(size * n, x->upload.size() - x->handedOut);
  std::memcpy(buffer, x->upload.data() + x->handedOut, len);
  x->handedOut += len;
  return len;
}

// libcurl rewinds the body to send it again by itself on a fresh connection
// when a reused one died before any reply came: after the body went out, the
// service may have stored it already, and a second copy would be a second
// upload. Such a rewind is refused; what could not have been stored is
// retried by SendRequest, on its own terms. A rewind after a reply (a proxy
// that asks for the Windows login answers 407 first) sends the body to where
// it was refused, and goes ahead.
int OnSeek(void* user, curl_off_t offset, int origin) {
  auto* x = static_cast<Exchange*>(user);
  if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
  if (x->handedOut != 0 && x->received == 0) {
    x->rewindRefused = true;
    return CURL_SEEKFUNC_FAIL;
  }
  x->handedOut = 0;
  return CURL_SEEKFUNC_OK;
}

// Arms the request's bounds and hands the callbacks their state.
void WatchReply(CURL* h, const Limits& limits, Exchange& x) {
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, x.detail);
  x.limits = &limits;
  x.lastMove = Clock::now();
  x.windowStart = x.lastMove;
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &x);
}

// Why a transfer stopped: one of our own bounds, named as the user reads it,
// or libcurl's text with its details in parentheses.
Cause FailureCause(const Exchange& x, CURLcode rc) {
  const Limits& l = *x.limits;
  switch (x.stop) {
    case Stop::kStall:
      return {"ningún dato se movió en " + Duration(l.stall) + " (límite de espera sin datos)",
              ErrorCode::kTimeout};
    case Stop::kSlow:
      return {"menos de " + std::to_string(l.slowFloorBytesPerSecond) +
                  " bytes por segundo durante " + Duration(l.slowWindow) +
                  " (límite de velocidad mínima)",
              ErrorCode::kTimeout};
    case Stop::kWhole:
      return {"no terminó en " + Duration(l.whole) + " (límite de tiempo total)",
              ErrorCode::kTimeout};
    case Stop::kCancel:
      return {"cancelado por el usuario", ErrorCode::kCanceled};
    case Stop::kTooBig:
      return {"la respuesta pasa de " + std::to_string(l.maxReplyBytes) +
                  " bytes (límite de tamaño de respuesta)",
              ErrorCode::kBadReply};
    case Stop::kOutOfMemory:
      return {"out of memory reading the reply body", ErrorCode::kOther};
    case Stop::kNone:
      break;
  }
#ifdef _WIN32
  if (!x.refusedCertificate.empty()) {
    return {std::string(curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION)) +
                " (the server's certificate was refused: " + x.refusedCertificate + ")",
            ErrorCode::kTls};
  }
#endif
  if (x.rewindRefused) {
    return {
        "la conexión se cortó después de enviar la solicitud completa, que no se repite para "
        "no duplicarla",
        ErrorCode::kReset};
  }
  // The only bound libcurl keeps itself.
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    return {"no se pudo conectar en " + Duration(l.connect) + " (límite de conexión)",
            ErrorCode::kTimeout};
  }
  std::string cause = curl_easy_strerror(rc);
  if (const std::string detail = Detail(x, cause); !detail.empty()) cause += " (" + detail + ")";
  return {cause, CodeOf(rc)};
}

}  // namespace novu::api::detail
