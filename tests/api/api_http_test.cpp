// The request layer against a raw server on 127.0.0.1: the bytes of every
// request, the status rule, gzip, redirects, proxies, transport failures,
// connection reuse and the stall and size bounds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <thread>

#include "api/dorvel.h"
#include "api/http.h"
#include "api/wire.h"
#include "support/raw_server.h"
#include "support/system.h"
#include "transport_fixture.h"

namespace novu::api {
namespace {

using namespace novu::testing;
using ::testing::EndsWith;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// The raw servers' handlers compare the request target with these two paths to tell a login from
// an upload, so each must match exactly what Client appends to its base address, leading slash
// included.
constexpr const char* kLogin = "/api/dorvel/v4/login";
constexpr const char* kCfdi = "/api/dorvel/v4/cfdi";

// The retries' waits a moment long, for the failures that are tried again.
Limits QuickRetries() {
  // The limits not set here keep their defaults, so a test using this differs from the normal
  // request only in how long it pauses between tries.
  Limits l;
  l.firstRetryWait = 1ms;
  l.secondRetryWait = 1ms;
  return l;
}

// ASSERT_FALSE can only stand in a function returning void, and when it fails it leaves the helper
// alone: the calling test carries on, and its own later checks then report the missing token.
class HttpTest : public TransportTest {
 protected:
  // Logs `client` in; its service must answer the login with a token.
  static void LoginWithToken(Client& client) { ASSERT_FALSE(client.Login({"a@b.mx", "pw"}).err); }
};

// A login reply listing one account and carrying `token`.
std::string LoginReply(const std::string& token) {
  // The token goes through the JSON writer, which also adds the quotes, so that tokens holding a
  // tab, a line break or another control character still make a valid reply.
  // ControlCharactersInTokenOrRfcAreRefusedBeforeSending depends on this to get such tokens into
  // the client.
  std::string t;
  wire::AppendJsonString(t, token);
  return R"({"Msg":{"acceso":"A","Cuentas":[{"rfc":"AAA010101AAA"}]},"token":)" + t + "}";
}

// The head is compared as one whole string, which pins the order and spelling of the headers and
// also rules out extra ones. Before a login X-Rfc and X-Token are still sent, with nothing after
// the colon, rather than left out.
TEST_F(HttpTest, LoginBeforeFirstLoginSendsExactHeadAndBody) {
  RawServer srv([](const RawRequest&, RawConn& c) { c.Reply(200, LoginReply("tok-1")); });
  Client client(srv.base());
  ASSERT_FALSE(client.Login({"ana@example.mx", "s3cr&t"}).err);

  const auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const std::string body = R"({"correo":"ana@example.mx","pass":"s3cr\u0026t"})";
  EXPECT_EQ(reqs[0].head,
            "POST /api/dorvel/v4/login HTTP/1.1\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(srv.port()) +
                "\r\n"
                "User-Agent: NOVU-Uploader/1.0\r\n"
                "Content-Length: " +
                std::to_string(body.size()) +
                "\r\n"
                "Accept: application/json\r\n"
                "Cache-Control: no-cache\r\n"
                "Content-Type: application/json\r\n"
                "X-Rfc:\r\n"
                "X-Token:\r\n"
                "Accept-Encoding: gzip\r\n"
                "\r\n");
  EXPECT_EQ(reqs[0].body, body);
  EXPECT_EQ(client.Token(), "tok-1");
}

// Three requests are expected. The second login still carries the token of the first, and because
// its reply has no token the stored one is emptied instead of kept, so the upload after it goes
// out with a bare X-Token line.
TEST_F(HttpTest, UploadAfterLoginWithoutTokenSendsEmptyToken) {
  // The first login gets a token, the second none.
  std::atomic<int> logins{0};
  RawServer srv([&](const RawRequest& r, RawConn& c) {
    // Uploads are sorted out first so that they do not advance the login counter; the
    // post-increment yields 0 for the first login only.
    if (r.target != kLogin) {
      c.Reply(200, "{}");
    } else if (logins++ == 0) {
      c.Reply(200, R"({"Msg":{"Cuentas":[{"rfc":"R"}]},"token":"old"})");
    } else {
      c.Reply(200, R"({"Msg":{"Cuentas":[{"rfc":"R"}]}})");
    }
  });
  Client client(srv.base());
  ASSERT_FALSE(client.Login({"a@b.mx", "pw"}).err);
  ASSERT_EQ(client.Token(), "old");
  ASSERT_FALSE(client.Login({"a@b.mx", "pw"}).err);
  ASSERT_FALSE(client.AddCfdi("R", {"N", "x", std::nullopt}).err);
  const auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 3u);
  // The leading line break ties the match to the start of a header line. The check of the third
  // request also requires X-Token to follow X-Rfc directly and to end right after its colon.
  EXPECT_NE(reqs[1].head.find("\r\nX-Token: old\r\n"), std::string::npos) << reqs[1].head;
  EXPECT_NE(reqs[2].head.find("\r\nX-Rfc: R\r\nX-Token:\r\n"), std::string::npos) << reqs[2].head;
}

// The payload is 3145728 bytes of x plus 1048576 bytes of 0x25. A body this large must still go
// out in one piece with its length declared up front, with neither chunked encoding nor a pause to
// ask the server for permission.
TEST_F(HttpTest, LargeUploadHasContentLengthNoChunksNoExpect) {
  RawServer srv([](const RawRequest& r, RawConn& c) {
    c.Reply(200, r.target == kLogin ? LoginReply("tok-2") : "{}");
  });
  Client client(srv.base());
  LoginWithToken(client);
  // Well past the size at which libcurl would ask for 100-continue.
  AddPayload p{"F-1", std::string(3 << 20, 'x'), std::string(1 << 20, '\x25')};
  const AddResult r = client.AddCfdi("BBB020202BBB", p);
  ASSERT_FALSE(r.err) << r.err.Text();

  const auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 2u);
  const RawRequest& up = reqs[1];
  EXPECT_EQ(up.method, "POST");
  EXPECT_EQ(up.target, kCfdi);
  // The expected body comes from the encoder itself, so this checks that the transport delivers
  // the bytes unchanged and says nothing about the encoding.
  EXPECT_EQ(up.body, wire::EncodeAdd(p));
  // Header gives a null pointer for a header that was not sent, so its presence is asserted before
  // the value is read.
  ASSERT_NE(up.Header("Content-Length"), nullptr);
  EXPECT_EQ(*up.Header("Content-Length"), std::to_string(up.body.size()));
  EXPECT_EQ(up.Header("Transfer-Encoding"), nullptr);
  EXPECT_EQ(up.Header("Expect"), nullptr);
  EXPECT_EQ(*up.Header("X-Token"), "tok-2");
  EXPECT_EQ(*up.Header("X-Rfc"), "BBB020202BBB");
  // Each of the service's headers goes out exactly once.
  for (const char* h : {"X-Token", "X-Rfc", "Content-Type", "Cache-Control", "User-Agent", "Accept",
                        "Accept-Encoding", "Host", "Content-Length"})
    EXPECT_EQ(up.Count(h), 1) << h;
}

// The border lies between 399 and 400. Below it the body is returned as it came, even when it is
// empty or not JSON. From 400 on the error text is the fixed prefix, the body with its line breaks
// kept, and one space, so an empty body leaves just the prefix and that space.
TEST_F(HttpTest, StatusRule) {
  struct Case {
    int status;
    std::string body;
    bool ok;
    std::string result;  // body on success, error text on failure
  } cases[] = {
      {200, "", true, ""},
      {200, "<html>not json</html>", true, "<html>not json</html>"},
      {399, "three nine nine", true, "three nine nine"},
      {400, "bad", false, "Error en Dorvel APIv4:bad "},
      {404, "{\"error\":\"x\"}\n", false, "Error en Dorvel APIv4:{\"error\":\"x\"}\n "},
      {500, "", false, "Error en Dorvel APIv4: "},
  };
  for (const auto& c : cases) {
    RawServer srv([&](const RawRequest&, RawConn& conn) { conn.Reply(c.status, c.body); });
    const HttpReply r = Post(srv.base(), kCfdi, "{}", "R");
    // An error converts to true, so it must be the opposite of ok. A failed request must also
    // leave the value empty, with the server's body found only in the error text.
    EXPECT_EQ(static_cast<bool>(r.err), !c.ok) << c.status;
    EXPECT_EQ(c.ok ? r.value : r.err.Text(), c.result) << c.status;
    if (!c.ok) {
      EXPECT_EQ(r.value, "");
    }
  }
}

// The server address and the path are put together without merging slashes: a base ending in /
// followed by a path starting with / reaches the server with two. Tidying the join would change
// the target that is sent.
TEST_F(HttpTest, AddressIsJoinedAsPlainText) {
  RawServer srv([](const RawRequest&, RawConn& c) { c.Reply(200, "{}"); });
  ASSERT_FALSE(Post(srv.base() + "/", kLogin).err);
  EXPECT_EQ(srv.requests().at(0).target, "//api/dorvel/v4/login");
}

TEST_F(HttpTest, GzipReplyIsInflated) {
  const std::string plain = R"({"msg":"guardado","error":""})";
  RawServer srv([&](const RawRequest&, RawConn& c) {
    // The body is compressed here and the header announces it; the caller must get the plain text
    // back with no sign that it travelled compressed.
    c.Reply(200, Gzip(plain), "Content-Encoding: gzip\r\n");
  });
  const HttpReply r = Post(srv.base(), kCfdi, "{}", "R");
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(r.value, plain);
  EXPECT_EQ(*srv.requests().at(0).Header("Accept-Encoding"), "gzip");
}

// Each case makes three requests: the login, the upload that is answered with the redirect, and
// the request to /elsewhere, which is the one examined. 301, 302 and 303 turn the upload into a
// GET, while 307 and 308 send the same POST again.
TEST_F(HttpTest, RedirectsChangeToGetOrRepeatThePost) {
  struct Case {
    int code;
    bool repeats_post;
  } cases[] = {{301, false}, {302, false}, {303, false}, {307, true}, {308, true}};
  for (const auto& c : cases) {
    RawServer srv([&](const RawRequest& r, RawConn& conn) {
      if (r.target == kLogin)
        conn.Reply(200, LoginReply("tok-r"));
      else if (r.target == kCfdi)
        conn.Reply(c.code, "moved", "Location: /elsewhere\r\n");
      else
        conn.Reply(200, R"({"msg":"at the end"})");
    });
    Client client(srv.base());
    LoginWithToken(client);
    const AddPayload p{"R1", "<x/>", std::nullopt};
    const AddResult res = client.AddCfdi("AAA010101AAA", p);
    ASSERT_FALSE(res.err) << c.code << ": " << res.err.Text();
    EXPECT_EQ(res.value.Msg, "at the end") << c.code;

    const auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), 3u) << c.code;
    const RawRequest& next = reqs[2];
    EXPECT_EQ(next.target, "/elsewhere");
    // The service's own headers must survive the redirect whichever method is used, because the
    // new target needs the token and X-Rfc just as the first one did.
    EXPECT_EQ(*next.Header("X-Token"), "tok-r") << c.code;
    EXPECT_EQ(*next.Header("X-Rfc"), "AAA010101AAA") << c.code;
    EXPECT_EQ(*next.Header("User-Agent"), "NOVU-Uploader/1.0") << c.code;
    if (c.repeats_post) {
      EXPECT_EQ(next.method, "POST") << c.code;
      EXPECT_EQ(next.body, wire::EncodeAdd(p)) << c.code;
      EXPECT_EQ(*next.Header("Content-Length"), std::to_string(next.body.size())) << c.code;
    } else {
      // The GET drops the body and with it Content-Length, yet keeps Content-Type and the other
      // fixed headers although there is no content left to describe.
      EXPECT_EQ(next.method, "GET") << c.code;
      EXPECT_EQ(next.body, "") << c.code;
      EXPECT_EQ(next.Header("Content-Length"), nullptr) << c.code;
      ASSERT_NE(next.Header("Content-Type"), nullptr) << c.code;
      EXPECT_EQ(*next.Header("Content-Type"), "application/json") << c.code;
      EXPECT_EQ(*next.Header("Cache-Control"), "no-cache") << c.code;
      EXPECT_EQ(*next.Header("Accept"), "application/json") << c.code;
    }
  }
}

// The login's body and the token go to the service's own scheme, host and
// port only: a redirect anywhere else ends the request, naming where it led,
// and the other server hears nothing.
TEST_F(HttpTest, RedirectsLeaveTheServiceOnlyForItsOwnOrigin) {
  // This server would answer with a usable login reply, so a redirect followed by mistake would
  // show up both in its request count and as a token in the client.
  RawServer other([](const RawRequest&, RawConn& c) { c.Reply(200, LoginReply("stolen")); });
  const std::string otherPort = std::to_string(other.port());
  struct Case {
    int code;
    std::string location;  // "%S" stands for the service's port, "%O" for the other's
    bool followed;
  } cases[] = {
      {307, "http://127.0.0.1:%O/api/dorvel/v4/login", false},
      {308, "http://127.0.0.1:%O/api/dorvel/v4/login", false},
      {302, "http://127.0.0.1:%O/api/dorvel/v4/login", false},
      {301, "//127.0.0.1:%O/login", false},
      {307, "http://localhost:%S/again", false},  // another host name, though the same machine
      {307, "https://127.0.0.1:%S/again", false},
      {307, "http://127.0.0.1:%S/again", true},
      {308, "HTTP://127.0.0.1:%S/again", true},
      {307, "/again", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + c.location);
    // The handler captures this by reference because the address needs the server's port, which
    // exists only once the server does. It must be filled in before Login sends the first request.
    std::string location;
    RawServer srv([&](const RawRequest& r, RawConn& conn) {
      if (r.target == kLogin)
        conn.Reply(c.code, "moved", "Location: " + location + "\r\n");
      else
        conn.Reply(200, LoginReply("tok-own"));
    });
    location = c.location;
    for (const auto& [mark, port] :
         {std::pair{"%S", std::to_string(srv.port())}, std::pair{"%O", otherPort}}) {
      if (const auto at = location.find(mark); at != std::string::npos)
        location.replace(at, 2, port);
    }
    // The other server lives through all the cases, so its count is compared with the value from
    // just before this login.
    const std::size_t otherBefore = other.requests().size();
    Client client(srv.base());
    const LoginResult r = client.Login({"ana@example.mx", "s3cr3t"});
    EXPECT_EQ(other.requests().size(), otherBefore) << "nothing reaches the other server";
    const auto reqs = srv.requests();
    if (c.followed) {
      ASSERT_FALSE(r.err) << r.err.Text();
      EXPECT_EQ(client.Token(), "tok-own");
      ASSERT_EQ(reqs.size(), 2u);
      EXPECT_EQ(reqs[1].body, reqs[0].body) << "a 307 or 308 repeats the body to its own origin";
    } else {
      ASSERT_EQ(reqs.size(), 1u);
      // The message names the address that was asked for and then the place the redirect pointed
      // to. Only its start and the reason are checked, which leaves the spelling of the target
      // open.
      EXPECT_THAT(r.err.Text(),
                  StartsWith("send request:POST \"" + srv.base() + kLogin + "\": redirect to \""));
      EXPECT_THAT(r.err.Text(), ::testing::HasSubstr(" not followed: it leads to another server"));
      EXPECT_EQ(client.Token(), "");
    }
  }
}

// Each case must end after a single request. 300 and 304 count as ordinary replies, the first even
// with a Location. Without a Location, 307 and 308 hand back their body as a success, while 301,
// 302 and 303 are errors.
TEST_F(HttpTest, RepliesThatAreNotFollowed) {
  struct Case {
    int code;
    std::string extra, body;
    bool ok;
    std::string result;
  } cases[] = {
      {300, "Location: /x\r\n", "choices", true, "choices"},
      {304, "", "", true, ""},
      {307, "", "stay", true, "stay"},
      {308, "", "stay", true, "stay"},
      {301, "", "gone", false, "301 response missing Location header"},
      {302, "", "", false, "302 response missing Location header"},
      {303, "", "", false, "303 response missing Location header"},
  };
  for (const auto& c : cases) {
    RawServer srv([&](const RawRequest&, RawConn& conn) { conn.Reply(c.code, c.body, c.extra); });
    const HttpReply r = Post(srv.base(), kLogin);
    EXPECT_EQ(srv.requests().size(), 1u) << c.code;
    if (c.ok) {
      EXPECT_FALSE(r.err) << c.code << ": " << r.err.Text();
      EXPECT_EQ(r.value, c.result) << c.code;
    } else {
      EXPECT_EQ(r.err.Text(), "send request:POST \"" + srv.base() + kLogin + "\": " + c.result)
          << c.code;
    }
  }
}

// Both runs make ten requests, /hop/0 to /hop/9. With nine redirects the tenth request gets the
// 200. With ten it gets one more redirect, to /hop/10, which is never requested, and the error
// names /hop/9 as the last address asked.
TEST_F(HttpTest, NineRedirectsAreFollowedTheTenthFails) {
  for (int redirects : {9, 10}) {
    RawServer srv([&](const RawRequest& r, RawConn& conn) {
      // The first five characters are "/hop/", so the rest is the number: "/hop/3" gives 3 and is
      // redirected to /hop/4.
      const int hop = std::atoi(r.target.substr(5).c_str());  // "/hop/N"
      if (hop < redirects)
        conn.Reply(307, "", "Location: /hop/" + std::to_string(hop + 1) + "\r\n");
      else
        conn.Reply(200, "arrived");
    });
    const HttpReply r = Post(srv.base(), "/hop/0", "{\"k\":1}");
    const auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), 10u) << redirects;
    for (const auto& q : reqs) EXPECT_EQ(q.body, "{\"k\":1}");
    if (redirects == 9) {
      ASSERT_FALSE(r.err) << r.err.Text();
      EXPECT_EQ(r.value, "arrived");
    } else {
      EXPECT_EQ(r.err.Text(),
                "send request:POST \"" + srv.base() + "/hop/9\": stopped after 10 redirects");
    }
  }
}

// The failures carry libcurl's detailed text after its generic one.
TEST_F(HttpTest, TransportFailuresNameTheirStep) {
  // Nothing listens on this port, so the connection is refused at once and the test does not have
  // to wait for a timeout.
  const int closed = ClosedPort();
  const std::string port = std::to_string(closed);
  const std::string refused =
      Post("http://127.0.0.1:" + port, kLogin, "{}", "", QuickRetries()).err.Text();
  // The milliseconds it took vary. Nothing was sent, so it was tried again.
  EXPECT_THAT(refused, StartsWith("send request:POST \"http://127.0.0.1:" + port +
                                  "/api/dorvel/v4/login\": Couldn't connect to server (Failed to "
                                  "connect to 127.0.0.1 port " +
                                  port + " after "));
  // The count of tries is added at the very end. Three tries have two waits between them, which
  // are the two that QuickRetries shortens.
  EXPECT_THAT(refused, EndsWith(" ms) (tras 3 intentos)"));

  // An address that is empty, malformed or of another scheme fails before any connection is made,
  // which the "build request:" prefix shows. Here rfind with position 0 serves as a starts-with
  // test.
  for (const char* server : {"", "not a url", "ftp://127.0.0.1:21"}) {
    const HttpReply r = Post(server, kLogin);
    EXPECT_EQ(r.err.Text().rfind("build request:", 0), 0u) << server << " -> " << r.err.Text();
  }
  EXPECT_EQ(Post("ftp://127.0.0.1:21", kLogin).err.Text(),
            "build request:unsupported protocol scheme \"ftp\"");

  // In both cases the status line arrives before the failure, so the error belongs to the reading
  // step and carries no count of tries. In the first, 100 bytes are promised and 10 sent, hence
  // the 90 remaining. The wording is libcurl's own, so a release that words it otherwise would
  // need new texts here.
  struct Case {
    std::string name;
    std::function<void(RawConn&)> reply;
    std::string want;
  } cases[] = {
      {"connection breaks in the body",
       [](RawConn& c) {
         c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
         c.Close();
       },
       "read response:Transferred a partial file (transfer closed with 90 bytes remaining to "
       "read)"},
      {"damaged gzip",
       [](RawConn& c) { c.Reply(200, "this is not gzip", "Content-Encoding: gzip\r\n"); },
       "read response:Unrecognized or bad HTTP Content or Transfer-Encoding (Error while "
       "processing content unencoding: incorrect header check)"},
  };
  for (const auto& c : cases) {
    RawServer srv([&](const RawRequest&, RawConn& conn) { c.reply(conn); });
    const HttpReply r = Post(srv.base(), kCfdi, "{}", "R");
    EXPECT_EQ(r.err.Text(), c.want) << c.name;
    EXPECT_EQ(r.value, "") << c.name;
  }
}

// The token and X-Rfc come from outside the transport and end up in header lines, where a line
// break would begin a new header. The upload must fail before it is sent, and the error names the
// header without repeating its value.
TEST_F(HttpTest, ControlCharactersInTokenOrRfcAreRefusedBeforeSending) {
  struct Case {
    // The value with a zero byte is built with an explicit length of 3, since a plain literal
    // would end at the zero and leave just "A". The byte 0x7f is refused along with those below
    // 0x20, the tab excepted.
    std::string token, rfc, header;
  } cases[] = {
      {"tok\r\nX-Evil: 1", "AAA010101AAA", "X-Token"},
      {"tok", "AAA\n", "X-Rfc"},
      {"tok\x01", "AAA", "X-Token"},
      {"tok", std::string("A\0B", 3), "X-Rfc"},
      {"tok\x7f", "AAA", "X-Token"},
  };
  for (const auto& c : cases) {
    RawServer srv([&](const RawRequest&, RawConn& conn) { conn.Reply(200, LoginReply(c.token)); });
    Client client(srv.base());
    LoginWithToken(client);
    // This confirms that the login stored the token unaltered, so the refusal below comes from
    // sending it and not from reading it.
    ASSERT_EQ(client.Token(), c.token);
    const AddResult r = client.AddCfdi(c.rfc, {"N", "x", std::nullopt});
    EXPECT_EQ(r.err.Text(), "send request:POST \"" + srv.base() + kCfdi +
                                "\": invalid header field value for \"" + c.header + "\"");
    EXPECT_EQ(srv.requests().size(), 1u) << "only the login reached the server";
  }

  // A tab is allowed and goes out unchanged.
  RawServer srv([](const RawRequest& r, RawConn& c) {
    c.Reply(200, r.target == kLogin ? LoginReply("a\tb") : "{}");
  });
  Client client(srv.base());
  LoginWithToken(client);
  ASSERT_FALSE(client.AddCfdi("R\tF", {"N", "x", std::nullopt}).err);
  EXPECT_EQ(*srv.requests().at(1).Header("X-Token"), "a\tb");
  EXPECT_EQ(*srv.requests().at(1).Header("X-Rfc"), "R\tF");
}

// Names under .invalid never resolve, so a reply for dorvel.invalid can only have come through the
// proxy. A plain HTTP request reaches a proxy with the full address as its target instead of the
// path alone.
TEST_F(HttpTest, ProxyFromEnvironment) {
  RawServer proxy([](const RawRequest&, RawConn& c) { c.Reply(200, "via proxy"); });
  for (const char* var : {"HTTP_PROXY", "http_proxy"}) {
    SetEnv(var, proxy.base());
    const HttpReply r = Post("http://dorvel.invalid", kLogin);
    // Cleared on each pass so that the second one tests the lower-case name by itself.
    UnsetEnv(var);
    ASSERT_FALSE(r.err) << var << ": " << r.err.Text();
    EXPECT_EQ(r.value, "via proxy");
    EXPECT_EQ(proxy.requests().back().target, "http://dorvel.invalid/api/dorvel/v4/login") << var;
  }
  // Kept for the end of the test, where the direct requests must not have raised it.
  const std::size_t through_proxy = proxy.requests().size();

  // HTTPS goes through HTTPS_PROXY as a tunnel; the refused tunnel fails the send.
  RawServer tunnel_refuser([](const RawRequest&, RawConn& c) { c.Reply(403, "no"); });
  SetEnv("HTTPS_PROXY", tunnel_refuser.base());
  const HttpReply tls = Post("https://dorvel.invalid", kLogin);
  EXPECT_EQ(
      tls.err.Text().rfind("send request:POST \"https://dorvel.invalid/api/dorvel/v4/login\": ", 0),
      0u)
      << tls.err.Text();
  // For HTTPS the proxy sees only a CONNECT with host and port, 443 being the default of the
  // scheme. The 403 stops the tunnel, so neither the path nor the body is ever sent to it.
  ASSERT_EQ(tunnel_refuser.requests().size(), 1u);
  EXPECT_EQ(tunnel_refuser.requests()[0].method, "CONNECT");
  EXPECT_EQ(tunnel_refuser.requests()[0].target, "dorvel.invalid:443");
  UnsetEnv("HTTPS_PROXY");

  // NO_PROXY exempts a host; ALL_PROXY is not one of the variables read.
  RawServer origin([](const RawRequest&, RawConn& c) { c.Reply(200, "direct"); });
  // The proxy is set as well, so only the NO_PROXY entry can make this request go direct.
  SetEnv("HTTP_PROXY", proxy.base());
  SetEnv("NO_PROXY", "127.0.0.1");
  EXPECT_EQ(Post(origin.base(), kLogin).value, "direct");
  UnsetEnv("HTTP_PROXY");
  UnsetEnv("NO_PROXY");
  // HTTP_PROXY is gone by now, so if ALL_PROXY were read the value would be "via proxy" instead of
  // "direct".
  SetEnv("ALL_PROXY", proxy.base());
  EXPECT_EQ(Post(origin.base(), kLogin).value, "direct");
  EXPECT_EQ(proxy.requests().size(), through_proxy);
  EXPECT_EQ(origin.requests().at(0).target, kLogin);
}

// No login is made, because the servers answer each request alike and only the number of
// connections matters.
TEST_F(HttpTest, ConnectionsAreReusedAcrossThreads) {
  RawServer srv([](const RawRequest&, RawConn& c) { c.Reply(200, "{}"); });
  Client client(srv.base());
  for (int i = 0; i < 5; ++i) ASSERT_FALSE(client.AddCfdi("AAA", {"S", "x", std::nullopt}).err);
  EXPECT_EQ(srv.connections(), 1) << "sequential requests share one keep-alive connection";

  // 13 uploads as the upload run makes them: a new thread per file, in
  // batches of six that each wait for the last.
  RawServer batched([](const RawRequest&, RawConn& c) {
    // The delay keeps the uploads of a batch in flight together, so that they need separate
    // connections.
    std::this_thread::sleep_for(20ms);
    c.Reply(200, "{}");
  });
  Client batchedClient(batched.base());
  std::atomic<int> failures{0};
  // The batches start at 0, 6 and 12 and hold six, six and one uploads.
  for (int first = 0; first < 13; first += 6) {
    std::vector<std::thread> batch;
    for (int i = first; i < std::min(first + 6, 13); ++i) {
      // The index is captured by value because the loop changes it while the threads run.
      batch.emplace_back([&, i] {
        const std::string name = std::string("F").append(std::to_string(i));
        if (batchedClient.AddCfdi("AAA", {name, "x", std::nullopt}).err) ++failures;
      });
    }
    for (auto& t : batch) t.join();
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(batched.requests().size(), 13u);
  // No more than six uploads are in flight at once, so six connections suffice if later threads
  // take over those of finished ones. Connections tied to their thread would come to 13. It is an
  // upper bound because a quick upload may free its connection for another in the same batch.
  EXPECT_LE(batched.connections(), 6);
}

TEST_F(HttpTest, ConcurrentUploadsCarryTheirOwnRfcAndTheSameToken) {
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  RawServer srv([&](const RawRequest& r, RawConn& c) {
    if (r.target == kLogin) {
      c.Reply(200, LoginReply("shared-token"));
      return;
    }
    // Hold each upload until both are in flight, so they truly overlap.
    std::unique_lock<std::mutex> lock(mu);
    ++arrived;
    cv.notify_all();
    // Waiting releases the mutex, which lets the other upload's handler in to raise the count. The
    // five-second limit keeps the test from hanging if the uploads never overlap.
    cv.wait_for(lock, 5s, [&] { return arrived >= 2; });
    lock.unlock();
    c.Reply(200, "{}");
  });
  Client client(srv.base());
  LoginWithToken(client);

  AddResult a, b;
  std::thread ta([&] { a = client.AddCfdi("AAA010101AAA", {"for-AAA", "<a/>", std::nullopt}); });
  std::thread tb([&] { b = client.AddCfdi("BBB020202BBB", {"for-BBB", "<b/>", std::string()}); });
  ta.join();
  tb.join();
  ASSERT_FALSE(a.err) << a.err.Text();
  ASSERT_FALSE(b.err) << b.err.Text();
  EXPECT_EQ(arrived, 2);

  const auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 3u);
  // Request 0 is the login, and the two uploads may arrive in either order. Each is therefore
  // checked against itself: an X-Rfc of BBB020202BBB must come with a body named for-BBB.
  for (std::size_t i = 1; i < 3; ++i) {
    const RawRequest& r = reqs[i];
    const std::string rfc = *r.Header("X-Rfc");
    EXPECT_NE(r.body.find("\"name\":\"for-" + rfc.substr(0, 3) + "\""), std::string::npos) << rfc;
    EXPECT_EQ(*r.Header("X-Token"), "shared-token");
  }
  EXPECT_NE(*reqs[1].Header("X-Rfc"), *reqs[2].Header("X-Rfc"));
  // Two requests in flight at the same time cannot share one HTTP/1.1 connection here, as the
  // first is held without a reply.
  EXPECT_NE(reqs[1].connection, reqs[2].connection);
}

// The trickle's gaps stay twenty-four times below the stall bound, so a busy
// machine that oversleeps a gap does not turn a moving transfer into a stall;
// the whole trickle still outlasts the bound.
TEST_F(HttpTest, StalledTransfersFailMovingOnesDoNot) {
  const Limits limits{.maxReplyBytes = kMaxReplyBytes, .stall = 1200ms};
  // The text has 28 characters, so at 50 ms before each one the trickle takes at least 1400 ms,
  // against a bound of 1200. A shorter text or gap could end it before the bound and prove
  // nothing.
  const std::string trickled = "a body trickled byte by byte";

  struct Case {
    std::string name;
    std::function<void(RawConn&)> reply;
    bool ok;
    std::string want;  // body, or error text with {url} for the address
  } cases[] = {
      {"no reply at all", [](RawConn& c) { c.WaitForClose(); }, false,
       "send request:POST \"{url}\": ningún dato se movió en 1200 milisegundos (límite de espera "
       "sin datos)"},
      {"body stops halfway",
       [](RawConn& c) {
         // Half of the promised ten bytes arrive and then silence. As the reply had begun, the
         // error is one of reading, while a server that says nothing at all fails the send.
         c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234");
         c.WaitForClose();
       },
       false,
       "read response:ningún dato se movió en 1200 milisegundos (límite de espera sin datos)"},
      {"slow but moving body",
       [&](RawConn& c) {
         c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(trickled.size()) +
                "\r\n\r\n");
         for (char ch : trickled) {
           std::this_thread::sleep_for(50ms);
           c.Send(std::string(1, ch));
         }
       },
       true, trickled},
  };
  for (const auto& c : cases) {
    RawServer srv([&](const RawRequest&, RawConn& conn) { c.reply(conn); });
    const std::string address = srv.base() + kCfdi;
    const auto start = std::chrono::steady_clock::now();
    const HttpReply r = PostAs(address, "T", "R", "{}", limits);
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.ok) {
      EXPECT_FALSE(r.err) << c.name << ": " << r.err.Text();
      EXPECT_EQ(r.value, c.want);
      // Taking longer than the bound and still succeeding shows that the limit applies to time
      // without data and not to the whole transfer.
      EXPECT_GT(took, 1200ms) << "the trickle outlasts the stall bound";
    } else {
      std::string want = c.want;
      const auto at = want.find("{url}");
      // The five characters of "{url}" give way to the real address, whose port is known only
      // after the server starts.
      if (at != std::string::npos) want.replace(at, 5, srv.base() + kCfdi);
      EXPECT_EQ(r.err.Text(), want) << c.name;
    }
  }
}

TEST_F(HttpTest, ReplyBodySizeIsBounded) {
  // The bound is inclusive: 1000 bytes pass whole, and 1001 already fail. The larger size goes far
  // past it and must give the same error, not a shortened body.
  const Limits limits{.maxReplyBytes = 1000, .stall = kStallTimeout};
  for (std::size_t size : {std::size_t{1000}, std::size_t{1001}, std::size_t{50000}}) {
    RawServer srv([&](const RawRequest&, RawConn& c) { c.Reply(200, std::string(size, 'z')); });
    const std::string address = srv.base() + kCfdi;
    const HttpReply r = PostAs(address, "T", "R", "{}", limits);
    if (size <= 1000) {
      EXPECT_FALSE(r.err) << r.err.Text();
      EXPECT_EQ(r.value.size(), size);
    } else {
      EXPECT_EQ(r.err.Text(),
                "read response:la respuesta pasa de 1000 bytes (límite de tamaño de respuesta)")
          << size;
    }
  }
}

// The transport sends the address and header values it is handed, whatever
// the login state holds, and leaves that state alone.
TEST_F(HttpTest, TransportSendsWhatItIsGivenNotTheLoginState) {
  RawServer srv([](const RawRequest& r, RawConn& c) {
    c.Reply(200, r.target == kLogin ? LoginReply("login-token") : "{}");
  });
  Client client(srv.base());
  LoginWithToken(client);
  ASSERT_FALSE(client.AddCfdi("AAA010101AAA", {"N", "x", std::nullopt}).err);

  RawServer other([](const RawRequest&, RawConn& c) { c.Reply(200, "other"); });
  const std::string address = other.base() + "/elsewhere";
  // The token and X-Rfc given here differ from those of the login, so a value taken from the
  // client's state would show in the headers checked below.
  const HttpReply r = PostAs(address, "t2", "R2");
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(r.value, "other");

  const auto reqs = other.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/elsewhere");
  EXPECT_EQ(*reqs[0].Header("X-Token"), "t2");
  EXPECT_EQ(*reqs[0].Header("X-Rfc"), "R2");
  // The two requests are the login and the upload made before, so the count shows that the direct
  // request did not go to the client's own server.
  EXPECT_EQ(srv.requests().size(), 2u) << "nothing went to SERVER";
  EXPECT_EQ(client.Token(), "login-token");
  EXPECT_EQ(client.Rfc(), "AAA010101AAA");
}

}  // namespace
}  // namespace novu::api
