/*
 * Answers each request by its path: the login path gets a numbered token, any other counts as an
 * upload and goes through the switch on the fault. A case that returns has dealt with the
 * connection itself; one that breaks goes on to the accepting reply at the end. The counters are
 * atomic because a test may read them while the server's thread adds to them.
 */
#include "support/fault_service.h"

#include <chrono>
#include <thread>

namespace novu::testing {

namespace {

const char kLoginPath[] = "/api/dorvel/v4/login";

std::string Page(const std::string& title) {
  return "<!DOCTYPE html>\n<html><head><title>" + title +
         "</title><style>body{font:12px}</style></head><body><h1>" + title + "</h1><p>" +
         std::string(600, '.') + "</p></body></html>";
}

}  // namespace

FaultService::FaultService(Fault fault, std::string rfc)
    : fault_(fault),
      rfc_(std::move(rfc)),
      server_([this](const RawRequest& r, RawConn& c) { Answer(r, c); }) {}

int FaultService::Logins() const { return logins_.load(); }

int FaultService::Uploads() const { return uploads_.load(); }

int FaultService::UploadsWith(const std::string& token) const {
  int n = 0;
  for (const RawRequest& r : server_.requests()) {
    const std::string* t = r.Header("X-Token");
    // Adds 1 or 0; a request without the header counts for no token, not even an empty one.
    n += r.target != kLoginPath && t && *t == token;
  }
  return n;
}

void FaultService::Answer(const RawRequest& r, RawConn& c) {
  if (r.target == kLoginPath) {
    // Refused logins count too. The number also names the token: the first login gets t1, the
    // second t2.
    const int n = ++logins_;
    if (n > 1 && fault_ == Fault::kExpiredAndRefused) {
      c.Reply(401, "{\"error\":\"usuario o contraseña incorrectos\"}");
      return;
    }
    c.Reply(200,
            "{\"Msg\":{\"acceso\":\"Prueba\",\"Cuentas\":[{\"rfc\":\"" + rfc_ +
                "\"}]},\"token\":\"t" + std::to_string(n) + "\"}",
            "Content-Type: application/json\r\n");
    return;
  }
  const int n = ++uploads_;
  if (onUpload) onUpload(n);
  const std::string* token = r.Header("X-Token");
  switch (fault_) {
    case Fault::kNone:
      break;
    case Fault::kStall:
      c.WaitForClose();
      return;
    case Fault::kTrickle:
      // At 20 ms a byte the announced 100000 bytes would take over half an hour, so the client
      // sees a reply under way but not complete. The loop ends when Send returns false.
      c.Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n");
      while (c.Send(" ")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      c.Close();
      return;
    case Fault::kResetAfterBody:
      c.Close();
      return;
    case Fault::kBadGateway:
      c.Reply(502, Page("502 Bad Gateway"), "Content-Type: text/html\r\n");
      return;
    case Fault::kUnavailable:
      c.Reply(503, Page("Servicio no disponible"),
              "Content-Type: text/html\r\nRetry-After: 120\r\n");
      return;
    case Fault::kPortal:
      c.Reply(200, Page("Bienvenido a la red del hotel"), "Content-Type: text/html\r\n");
      return;
    case Fault::kExpiredToken:
    case Fault::kExpiredAndRefused:
      // Only t1 is refused: an upload with t2, or with no token, breaks out to the accepting
      // reply.
      if (token && *token == "t1") {
        c.Reply(401, "{\"error\":\"token no válido; inicie sesión de nuevo\"}");
        return;
      }
      break;
  }
  c.Reply(200, "{\"msg\":\"guardado\",\"error\":\"\"}", "Content-Type: application/json\r\n");
}

}  // namespace novu::testing
