// The request layer against fault servers on 127.0.0.1: the bounds of an
// exchange, the cancel, the retries of what the service cannot have stored,
// the proxy named, and how a reply that is not the service's is quoted.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "api/dorvel.h"
#include "api/http.h"
#include "api/reply_text.h"
#include "api/wire.h"
#include "support/raw_server.h"
#include "support/short_limits.h"
#include "support/system.h"
#include "transport_fixture.h"

namespace novu::api {
namespace {

using namespace novu::testing;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// A one-way signal between a server's script and the test.
class Flag {
 public:
  void Set() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      set_ = true;
    }
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return set_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool set_ = false;
};

class FaultsTest : public TransportTest {
 protected:
  static HttpReply Post(const std::string& address, const Limits& limits,
                        const std::string& payload = "{}") {
    return PostAs(address, "T", "R", payload, limits);
  }
};

// Sends `bytes` one at a time, `gap` apart, until the client goes.
void Trickle(RawConn& c, const std::string& bytes, std::chrono::milliseconds gap) {
  for (char ch : bytes) {
    if (!c.Send(std::string(1, ch))) return;
    std::this_thread::sleep_for(gap);
  }
}

TEST_F(FaultsTest, EveryWaitIsBoundedAndTheBoundIsNamed) {
  const std::string head200 = "HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n";
  struct Case {
    std::string name;
    std::function<void(Limits&)> lower;
    std::function<void(RawConn&)> reply;
    std::string cause;  // the text after the step and the address; empty: success
    std::string step = "send";
  } cases[] = {
      {"no reply after the body", [](Limits& l) { l.stall = 300ms; },
       [](RawConn& c) { c.WaitForClose(); },
       "ningún dato se movió en 300 milisegundos (límite de espera sin datos)"},
      // A byte every 20 ms never stalls a 2 s bound, and never ends either.
      {"a reply that trickles",
       [](Limits& l) {
         l.stall = 2s;
         l.slowWindow = 300ms;
         l.slowFloorBytesPerSecond = 1000;
       },
       [&](RawConn& c) {
         c.Send(head200);
         Trickle(c, std::string(400, 'x'), 20ms);
       },
       "menos de 1000 bytes por segundo durante 300 milisegundos (límite de velocidad mínima)",
       "read"},
      // Well above the floor, for several of its windows: it goes on. Each
      // window sees a dozen sends and needs only two of them, so a loaded
      // machine (or an emulator) that holds the sender back for most of a
      // window still keeps the rate above the floor.
      {"a slow but moving reply",
       [](Limits& l) {
         l.stall = 2s;
         l.slowWindow = 1s;
         l.slowFloorBytesPerSecond = 20;
       },
       [&](RawConn& c) {
         c.Send(head200);
         for (int i = 0; i < 40; ++i) {
           c.Send(std::string(10, 'x'));
           std::this_thread::sleep_for(75ms);
         }
       },
       ""},
      {"a login that outlasts its whole bound",
       [](Limits& l) {
         l.whole = 300ms;
         l.stall = 5s;
       },
       [](RawConn& c) { c.WaitForClose(); },
       "no terminó en 300 milisegundos (límite de tiempo total)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer srv([&](const RawRequest&, RawConn& conn) { c.reply(conn); });
    Limits limits = novu::testing::ShortLimits();
    c.lower(limits);
    const std::string address = srv.base() + "/api/dorvel/v4/cfdi";
    const HttpReply r = Post(address, limits);
    if (c.cause.empty()) {
      EXPECT_FALSE(r.err) << r.err.Text();
      EXPECT_EQ(r.value, std::string(400, 'x'));
    } else {
      const std::string prefix = c.step == "send" ? "send request:POST \"" + address + "\": "
                                                  : std::string("read response:");
      EXPECT_EQ(r.err.Text(), prefix + c.cause);
      EXPECT_EQ(r.err.Code(), ErrorCode::kTimeout);
    }
    EXPECT_EQ(srv.requests().size(), 1u) << "a bound that ran out is not retried";
  }
}

TEST_F(FaultsTest, TheWholeLoginIsBounded) {
  RawServer srv([](const RawRequest&, RawConn& c) { c.WaitForClose(); });
  Limits limits = novu::testing::ShortLimits();
  limits.login = 250ms;
  Client client(srv.base(), limits);
  const LoginResult r = client.Login({"u@x.mx", "clave"});
  EXPECT_THAT(r.err.Text(), EndsWith(": no terminó en 250 milisegundos (límite de tiempo total)"));
  EXPECT_EQ(r.err.Code(), ErrorCode::kTimeout);
}

TEST_F(FaultsTest, CancelStopsAStalledTransferAndAWaitBeforeARetry) {
  struct Case {
    std::string name;
    RawServer::Script reply, onHead;
  } cases[] = {
      {"stalled after the body", [](const RawRequest&, RawConn& c) { c.WaitForClose(); }, nullptr},
      // The connection breaks before the body is whole, so a retry is due,
      // and the next attempt would come only after a minute. (The cancel
      // may also meet the first attempt before it has noticed the break.)
      {"waiting to try again", nullptr, [](const RawRequest&, RawConn& c) { c.Close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Flag seen;
    std::atomic<bool> cancel{false};
    const auto tell = [&seen](const RawServer::Script& then) -> RawServer::Script {
      if (!then) return nullptr;
      return [&seen, then](const RawRequest& q, RawConn& conn) {
        seen.Set();
        then(q, conn);
      };
    };
    RawServer srv(tell(c.reply), tell(c.onHead));
    Limits limits = novu::testing::ShortLimits();
    limits.stall = 60s;
    limits.firstRetryWait = 60s;
    limits.cancel = &cancel;
    std::thread canceller([&] {
      seen.Wait();
      cancel = true;
    });
    const HttpReply r =
        Post(srv.base() + "/api/dorvel/v4/cfdi", limits, std::string(16 << 20, 'b'));
    canceller.join();
    EXPECT_THAT(r.err.Text(), HasSubstr("cancelado por el usuario"));
    EXPECT_EQ(r.err.Code(), ErrorCode::kCanceled);
    EXPECT_EQ(srv.requests().size(), 1u);
  }
}

// Only what the service cannot have stored is sent again: a connection never
// made, one broken before the whole body went out, and a 503.
TEST_F(FaultsTest, RetriesThatCannotDuplicate) {
  const std::string big(16 << 20, 'b');  // more than the sockets' buffers hold
  struct Case {
    std::string name;
    RawServer::Script reply, onHead;
    std::string payload;
    std::size_t requests;  // what the service saw
    ErrorCode code;        // kOther: success
    std::string ending;
  } cases[] = {
      {"reset before the whole body", nullptr, [](const RawRequest&, RawConn& c) { c.Close(); },
       big, 3, ErrorCode::kReset, " (tras 3 intentos)"},
      {"reset after the whole body", [](const RawRequest&, RawConn& c) { c.Close(); }, nullptr,
       "{}", 1, ErrorCode::kReset, "(Empty reply from server)"},
      {"503 each time, with Retry-After",
       [](const RawRequest&, RawConn& c) { c.Reply(503, "ocupado", "Retry-After: 120\r\n"); },
       nullptr, "{}", 3, ErrorCode::kHttpStatus,
       "Error en Dorvel APIv4:ocupado  (tras 3 intentos)"},
      {"503 once, then the reply",
       [n = std::make_shared<std::atomic<int>>(0)](const RawRequest&, RawConn& c) {
         if ((*n)++ == 0) {
           c.Reply(503, "ocupado");
         } else {
           c.Reply(200, "{}");
         }
       },
       nullptr, "{}", 2, ErrorCode::kOther, ""},
      {"502 from a gateway",
       [](const RawRequest&, RawConn& c) {
         c.Reply(502, "<html><head><title>502 Bad Gateway</title></head></html>",
                 "Content-Type: text/html\r\n");
       },
       nullptr, "{}", 1, ErrorCode::kHttpStatus,
       "Error en Dorvel APIv4:Respuesta inesperada (HTTP 502), probablemente de un proxy o un "
       "portal de la red, no de Dorvel: 502 Bad Gateway "},
      {"500", [](const RawRequest&, RawConn& c) { c.Reply(500, "fallo"); }, nullptr, "{}", 1,
       ErrorCode::kHttpStatus, "Error en Dorvel APIv4:fallo "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer srv(
        c.reply ? c.reply : [](const RawRequest&, RawConn& conn) { conn.Reply(200, "{}"); },
        c.onHead);
    const HttpReply r =
        Post(srv.base() + "/api/dorvel/v4/cfdi", novu::testing::ShortLimits(), c.payload);
    if (c.code == ErrorCode::kOther) {
      EXPECT_FALSE(r.err) << r.err.Text();
    } else {
      EXPECT_EQ(r.err.Code(), c.code) << r.err.Text();
      EXPECT_THAT(r.err.Text(), EndsWith(c.ending));
    }
    EXPECT_EQ(srv.requests().size(), c.requests);
  }

  // Nothing listens: tried three times, and said so.
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort());
  const HttpReply refused = Post(closed + "/api/dorvel/v4/cfdi", novu::testing::ShortLimits());
  EXPECT_EQ(refused.err.Code(), ErrorCode::kConnect);
  EXPECT_THAT(refused.err.Text(), EndsWith(" (tras 3 intentos)"));
}

// A kept-alive connection that the service closes after reading the whole
// next request: libcurl would send the request again on a fresh connection
// by itself, and the service would store the upload twice.
TEST_F(FaultsTest, ABodyIsNeverSentAgainAfterAReusedConnectionDies) {
  std::atomic<int> n{0};
  RawServer srv([&](const RawRequest&, RawConn& c) {
    if (n++ == 0) {
      c.Reply(200, "{\"msg\":\"primero\"}");
    } else {
      c.Close();  // read whole, never answered
    }
  });
  const std::string address = srv.base() + "/api/dorvel/v4/cfdi";
  ASSERT_FALSE(Post(address, novu::testing::ShortLimits(), "{\"name\":\"A1\"}").err);
  const HttpReply second = Post(address, novu::testing::ShortLimits(), "{\"name\":\"A2\"}");
  EXPECT_EQ(second.err.Code(), ErrorCode::kReset) << second.err.Text();
  EXPECT_THAT(second.err.Text(),
              EndsWith(": la conexión se cortó después de enviar la solicitud completa, que no se "
                       "repite para no duplicarla"));
  const auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 2u) << "the second upload reached the service once";
  EXPECT_EQ(reqs[1].connection, reqs[0].connection) << "the connection was reused";
  EXPECT_EQ(reqs[1].body, "{\"name\":\"A2\"}");
}

TEST_F(FaultsTest, AProxyThatCannotBeReachedIsNamed) {
  const std::string port = std::to_string(ClosedPort());
  for (const std::string& proxy :
       {"http://127.0.0.1:" + port, "http://usuario:secreto@127.0.0.1:" + port}) {
    SCOPED_TRACE(proxy);
    SetEnv("HTTP_PROXY", proxy);
    const HttpReply r =
        Post("http://dorvel.invalid/api/dorvel/v4/cfdi", novu::testing::ShortLimits());
    EXPECT_EQ(r.err.Code(), ErrorCode::kProxy);
    EXPECT_THAT(r.err.Text(), HasSubstr(": no se pudo llegar al proxy http://127.0.0.1:" + port +
                                        ": Couldn't connect to server"));
    EXPECT_THAT(r.err.Text(), Not(HasSubstr("secreto")));
  }
  // A tunnel the proxy refuses names it too, and is not tried again.
  RawServer refuser([](const RawRequest&, RawConn& c) { c.Reply(403, "no"); });
  UnsetEnv("HTTP_PROXY");
  SetEnv("HTTPS_PROXY", refuser.base());
  const HttpReply r =
      Post("https://dorvel.invalid/api/dorvel/v4/cfdi", novu::testing::ShortLimits());
  EXPECT_EQ(r.err.Code(), ErrorCode::kProxy);
  EXPECT_THAT(r.err.Text(),
              HasSubstr(": el proxy " + refuser.base() + " no abrió la conexión (HTTP 403): "));
  EXPECT_EQ(refuser.requests().size(), 1u);
}

TEST_F(FaultsTest, RepliesAreCappedAfterDecompression) {
  // A few kilobytes on the wire, two megabytes inflated.
  const std::string bomb = Gzip(std::string(2 << 20, ' '));
  RawServer srv(
      [&](const RawRequest&, RawConn& c) { c.Reply(200, bomb, "Content-Encoding: gzip\r\n"); });
  Limits limits = novu::testing::ShortLimits();
  limits.maxReplyBytes = kMaxReplyBytes;
  const HttpReply r = Post(srv.base() + "/x", limits);
  EXPECT_EQ(r.err.Text(),
            "read response:la respuesta pasa de 1048576 bytes (límite de tamaño de respuesta)");
}

TEST(ReplyText, BodiesThatAreNotTheServicesAreToldNotQuoted) {
  const std::string portal =
      "Respuesta inesperada (HTTP 200), probablemente de un proxy o un "
      "portal de la red, no de Dorvel: ";
  const std::string longJson = "{\"error\":\"" + std::string(189, 'a') + "ñandú\"}";
  struct Case {
    std::string name, body, contentType;
    Secrets secrets;
    std::string want;
  } cases[] = {
      {"short JSON",
       R"({"error":"RFC no pertenece"})",
       "application/json",
       {},
       R"({"error":"RFC no pertenece"})"},
      {"short plain text", "bad creds", "text/plain", {}, "bad creds"},
      {"exactly 200 bytes", std::string(200, 'z'), "", {}, std::string(200, 'z')},
      // The cut falls inside the two bytes of "ñ": the whole character goes.
      {"long JSON cut at a character",
       longJson,
       "application/json",
       {},
       longJson.substr(0, 199) + "…"},
      {"captive portal by its content type",
       "Inicie sesión en la red <b>Hotel</b>",
       "text/html; charset=utf-8",
       {},
       portal + "Inicie sesión en la red Hotel"},
      {"markup after blanks, with a title and references",
       " \r\n<!DOCTYPE html><html><head><title>Acceso &amp; pago &#8212; red</title>"
       "<style>p{}</style></head><body>x</body></html>",
       "",
       {},
       portal + "Acceso & pago — red"},
      {"markup without a title: its text, scripts and comments left out",
       "<html><script>var a='<b>';</script><!-- nota --><p>Servicio   no\ndisponible</p></html>",
       "",
       {},
       portal + "Servicio no disponible"},
      {"a long page without a title",
       "<p>" + std::string(300, 'w') + "</p>",
       "",
       {},
       portal + std::string(200, 'w') + "…"},
      {"a login reply with the token",
       R"({"Msg":"x","token":"secreto"})",
       "application/json",
       {.sessionToken = true, .password = {}, .token = {}},
       "(respuesta omitida: contiene el token de sesión)"},
      {"an upload reply is not a login's", R"({"token":"t"})", "", {}, R"({"token":"t"})"},
      {"an empty token is none",
       R"({"token":""})",
       "",
       {.sessionToken = true, .password = {}, .token = {}},
       R"({"token":""})"},
      {"a page echoing the password",
       "<html><body>pass=cl<ave</body></html>",
       "text/html",
       {.sessionToken = false, .password = "cl<ave", .token = {}},
       "(respuesta omitida: contiene la contraseña)"},
      {"a proxy's page echoing the request's token",
       "<html><body>X-Token: tok-0123456789abcdef</body></html>",
       "text/html",
       {.sessionToken = false, .password = {}, .token = "tok-0123456789abcdef"},
       "(respuesta omitida: contiene el token de sesión)"},
      {"a short token is not looked for",
       "<p>t1</p>",
       "text/html",
       {.sessionToken = false, .password = {}, .token = "t1"},
       portal + "t1"},
      {"JSON echoing the password as escaped",
       R"({"pass":"cl\u003cave"})",
       "",
       {.sessionToken = false, .password = "cl<ave", .token = {}},
       "(respuesta omitida: contiene la contraseña)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuotedBody(c.body, {200, c.contentType}, c.secrets), c.want);
  }
}

TEST(Wire, UploadRepliesMustBeObjectsAndNestingIsBounded) {
  for (const char* body : {"null", "3", "[]", "\"ok\""}) {
    const auto r = wire::DecodeAdd(body);
    EXPECT_TRUE(r.err) << body;
  }
  EXPECT_FALSE(wire::DecodeAdd("{}").err);
  EXPECT_FALSE(wire::DecodeLogin("null").err) << "a login's null is the empty record";

  const auto nested = [](int depth) {
    return "{\"x\":" + std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']') + "}";
  };
  EXPECT_EQ(wire::DecodeAdd(nested(kMaxJsonDepth + 1)).err.Text(),
            "json: the reply nests arrays and objects deeper than 64 levels");
  EXPECT_FALSE(wire::DecodeAdd(nested(kMaxJsonDepth - 2)).err);
}

}  // namespace
}  // namespace novu::api
