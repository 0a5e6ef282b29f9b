// Login and AddCfdi against an in-process HTTP server on 127.0.0.1: how
// replies decode, which errors come back and what happens to XTOKEN and XRFC.

#include <gtest/gtest.h>

#include <mutex>

#include "api/dorvel.h"
#include "api/http.h"
#include "common/text.h"
#include "support/raw_server.h"

namespace novu::api {
namespace {

using novu::testing::RawConn;
using novu::testing::RawRequest;
using novu::testing::RawServer;

// Distinct enough that no reply holds it by chance.
constexpr const char* kPass = "clave-de-prueba";

struct Seen {
  std::string path, body, token, rfc;
};

// Answers every request with the status and body currently set.
class ScriptedService {
 public:
  void Answer(int status, std::string body) {
    std::lock_guard<std::mutex> lock(mu_);
    status_ = status;
    body_ = std::move(body);
  }
  std::vector<Seen> seen() const {
    std::vector<Seen> out;
    for (const RawRequest& q : srv_.requests()) {
      const std::string* token = q.Header("X-Token");
      const std::string* rfc = q.Header("X-Rfc");
      out.push_back({q.target, q.body, token ? *token : "", rfc ? *rfc : ""});
    }
    return out;
  }
  std::string base() const { return srv_.base(); }

 private:
  std::mutex mu_;
  int status_ = 200;
  std::string body_ = "{}";
  // Last, so that it stops before the answer it reads goes.
  RawServer srv_{[this](const RawRequest&, RawConn& c) {
    std::lock_guard<std::mutex> lock(mu_);
    c.Reply(status_, body_, "Content-Type: application/json\r\n");
  }};
};

class CallsTest : public ::testing::Test {
 protected:
  // Logs in with a reply that sets XTOKEN to `token`.
  void LoginAs(const std::string& token) {
    svc_.Answer(200, R"({"Msg":{"Cuentas":[{"rfc":"X"}]},"token":")" + token + "\"}");
    ASSERT_FALSE(client_.Login({"u@x.mx", kPass}).err);
    ASSERT_EQ(client_.Token(), token);
  }
  ScriptedService svc_;
  Client client_{svc_.base()};
};

std::string NoAccount(const std::string& acceso) {
  return "El Acceso '" + acceso + "' no tiene acceso a ninguna cuenta de dorvel ";
}

std::vector<std::string> Rfcs(const LoginResp& r) {
  std::vector<std::string> out;
  for (const auto& c : r.Msg.Cuentas) out.push_back(c.Rfc);
  return out;
}

TEST_F(CallsTest, LoginReplies) {
  enum Kind { kOk, kExact, kUnmarshal };
  struct Case {
    std::string name;
    int status;
    std::string body;
    Kind kind;
    std::string err;  // whole text for kExact; the decoder part must be non-empty for kUnmarshal
    std::vector<std::string> rfcs;
    std::string token_after;
    std::string shown = "";  // the body as the Unmarshal text quotes it; empty: the body itself
  } cases[] = {
      {"usual reply",
       200,
       R"({"Msg":{"idacceso":"7","acceso":"Demo","Cuentas":[{"idcta":"1","rfc":"AAA010101AAA","nombre":"A"},{"idcta":"2","rfc":"BBB020202BBB","nombre":"B"}]},"error":"","token":"t1"})",
       kOk,
       "",
       {"AAA010101AAA", "BBB020202BBB"},
       "t1"},
      {"member names in other cases",
       200,
       R"({"MSG":{"ACCESO":"Demo","cuentas":[{"RFC":"CCC"}]},"Token":"t2","extra":[1,2]})",
       kOk,
       "",
       {"CCC"},
       "t2"},
      {"error text with accounts is still a login",
       200,
       R"({"Msg":{"Cuentas":[{"rfc":"A1"},{"rfc":"B2"}]},"error":"aviso","token":"t3"})",
       kOk,
       "",
       {"A1", "B2"},
       "t3"},
      {"accounts without token", 200, R"({"Msg":{"Cuentas":[{"rfc":"A1"}]}})", kOk, "", {"A1"}, ""},
      {"no Cuentas member",
       200,
       R"({"Msg":{"acceso":"Ana"},"token":"t4"})",
       kExact,
       NoAccount("Ana"),
       {},
       "t4"},
      {"Cuentas null",
       200,
       R"({"Msg":{"acceso":"Ana","Cuentas":null},"token":"t5"})",
       kExact,
       NoAccount("Ana"),
       {},
       "t5"},
      {"Cuentas empty",
       200,
       R"({"Msg":{"acceso":"Ana","Cuentas":[]}})",
       kExact,
       NoAccount("Ana"),
       {},
       ""},
      {"top-level null", 200, "null", kExact, NoAccount(""), {}, ""},
      {"empty object", 200, "{}", kExact, NoAccount(""), {}, ""},
      {"idcta is a number",
       200,
       R"({"Msg":{"Cuentas":[{"idcta":1,"rfc":"A"}]},"token":"no"})",
       kUnmarshal,
       "",
       {},
       "prev",
       "(respuesta omitida: contiene el token de sesión)"},
      {"Msg is a text",
       200,
       R"({"Msg":"hola","token":"no"})",
       kUnmarshal,
       "",
       {},
       "prev",
       "(respuesta omitida: contiene el token de sesión)"},
      {"Msg is a text, no token", 200, R"({"Msg":"hola","token":""})", kUnmarshal, "", {}, "prev"},
      {"token is true",
       200,
       R"({"Msg":{"Cuentas":[{"rfc":"A"}]},"token":true})",
       kUnmarshal,
       "",
       {},
       "prev"},
      {"HTML page",
       200,
       "<html><body>Mantenimiento</body></html>",
       kUnmarshal,
       "",
       {},
       "prev",
       "Respuesta inesperada (HTTP 200), probablemente de un proxy o un portal de la red, no de "
       "Dorvel: Mantenimiento"},
      {"empty body", 200, "", kUnmarshal, "", {}, "prev"},
      {"wrong password",
       401,
       R"({"error":"correo o contraseña incorrectos"})",
       kExact,
       "Error en Dorvel APIv4:{\"error\":\"correo o contraseña incorrectos\"} ",
       {},
       "prev"},
      {"plain refusal", 401, "bad creds", kExact, "Error en Dorvel APIv4:bad creds ", {}, "prev"},
      {"refusal that carries a token",
       403,
       R"({"error":"sesión vencida","token":"t-secreto"})",
       kExact,
       "Error en Dorvel APIv4:(respuesta omitida: contiene el token de sesión) ",
       {},
       "prev"},
      {"page that echoes the request",
       400,
       R"({"error":"bad request","request":{"correo":"u@x.mx","pass":"clave-de-prueba"}})",
       kExact,
       "Error en Dorvel APIv4:(respuesta omitida: contiene la contraseña) ",
       {},
       "prev"},
      // A Latin-1 byte in a member that nothing reads is no reason to fail.
      {"Latin-1 byte in an account name",
       200,
       "{\"Msg\":{\"Cuentas\":[{\"rfc\":\"A1\",\"nombre\":\"Jos\xe9 "
       "P\xe9rez\"}]},\"token\":\"t6\"}",
       kOk,
       "",
       {"A1"},
       "t6"},
      {"Latin-1 byte in a refusal",
       401,
       "{\"error\":\"contrase\xf1"
       "a\"}",
       kExact,
       "Error en Dorvel APIv4:{\"error\":\"contrase\xEF\xBF\xBD"
       "a\"} ",
       {},
       "prev"},
  };
  for (const auto& c : cases) {
    LoginAs("prev");
    svc_.Answer(c.status, c.body);
    const LoginResult r = client_.Login({"u@x.mx", kPass});
    switch (c.kind) {
      case kOk:
        EXPECT_FALSE(r.err) << c.name << ": " << r.err.Text();
        EXPECT_EQ(Rfcs(r.value), c.rfcs) << c.name;
        break;
      case kExact:
        EXPECT_EQ(r.err.Text(), c.err) << c.name;
        break;
      case kUnmarshal: {
        // "Unmarshal <decoder text> \n<body as quoted>\n "
        const std::string tail = " \n" + (c.shown.empty() ? c.body : c.shown) + "\n ";
        const std::string& t = r.err.Text();
        ASSERT_GT(t.size(), std::string("Unmarshal ").size() + tail.size()) << c.name << ": " << t;
        EXPECT_EQ(t.rfind("Unmarshal ", 0), 0u) << c.name << ": " << t;
        EXPECT_EQ(t.substr(t.size() - tail.size()), tail) << c.name << ": " << t;
        break;
      }
    }
    EXPECT_EQ(client_.Token(), c.token_after) << c.name;
  }
}

TEST_F(CallsTest, UploadReplies) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    bool unmarshal_fails;
    std::string exact_err, error_field, msg_field;
  } cases[] = {
      {"accepted", 200, R"({"msg":"guardado","error":""})", false, "", "", "guardado"},
      {"empty object", 200, "{}", false, "", "", ""},
      {"top-level null", 200, "null", true, "", "", ""},
      {"top-level number", 200, "7", true, "", "", ""},
      {"other cases and nulls", 200, R"({"MSG":null,"Error":"ya existe","x":{}})", false, "",
       "ya existe", ""},
      {"refusal is not a failure", 200, R"({"error":"RFC no pertenece"})", false, "",
       "RFC no pertenece", ""},
      {"msg is an object", 200, R"({"msg":{"a":1},"error":""})", true, "", "", ""},
      {"top-level array", 200, "[]", true, "", "", ""},
      {"service failure", 500, "", false, "Error en Dorvel APIv4: ", "", ""},
  };
  for (const auto& c : cases) {
    svc_.Answer(c.status, c.body);
    const AddResult r = client_.AddCfdi("AAA010101AAA", {"A1", "<x/>", std::nullopt});
    if (c.unmarshal_fails) {
      EXPECT_EQ(r.err.Text().rfind("Unmarshal ", 0), 0u) << c.name << ": " << r.err.Text();
      const std::string tail = " \n" + c.body + "\n ";
      ASSERT_GE(r.err.Text().size(), tail.size());
      EXPECT_EQ(r.err.Text().substr(r.err.Text().size() - tail.size()), tail) << c.name;
    } else {
      EXPECT_EQ(r.err.Text(), c.exact_err) << c.name;
      if (!c.exact_err.empty()) continue;
      EXPECT_EQ(r.value.Error, c.error_field) << c.name;
      EXPECT_EQ(r.value.Msg, c.msg_field) << c.name;
    }
  }
}

bool IsValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = text::Utf8SequenceLength(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// The decoder's text quotes the bytes it read last; neither it nor the quoted
// body may cut a character or carry an invalid byte into the table and the log.
TEST_F(CallsTest, UnmarshalTextsAreValidUtf8) {
  const struct {
    const char* what;
    std::string body;
    std::string shownBody;
  } cases[] = {
      {"two-byte character where a value belongs", "\xC3\xA9", "\xC3\xA9"},
      {"three-byte character after a member", "{\"a\":1 \xE2\x82\xAC}", "{\"a\":1 \xE2\x82\xAC}"},
      {"Latin-1 byte where a value belongs", "{\"token\":\xe9}", "{\"token\":\xEF\xBF\xBD}"},
      {"truncated character at the end", "{\"x\":\"\xE2\x82", "{\"x\":\"\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    svc_.Answer(200, c.body);
    const std::string tail = " \n" + c.shownBody + "\n ";
    const std::string login = client_.Login({"u@x.mx", kPass}).err.Text();
    const std::string add =
        client_.AddCfdi("AAA010101AAA", {"A1", "<x/>", std::nullopt}).err.Text();
    for (const std::string& t : {login, add}) {
      EXPECT_EQ(t.rfind("Unmarshal ", 0), 0u) << c.what << ": " << t;
      EXPECT_TRUE(IsValidUtf8(t)) << c.what << ": " << t;
      ASSERT_GT(t.size(), tail.size()) << c.what;
      EXPECT_EQ(t.substr(t.size() - tail.size()), tail) << c.what;
    }
  }
}

TEST_F(CallsTest, UploadBodiesOnTheWire) {
  svc_.Answer(200, "{}");
  ASSERT_FALSE(client_.AddCfdi("R1", {"Sin PDF & <otro>", "<cfdi/>", std::nullopt}).err);
  ASSERT_FALSE(client_.AddCfdi("R1", {"PDF vacío", "<cfdi/>", std::string()}).err);
  ASSERT_FALSE(client_.AddCfdi("R1", {"Con PDF", "<cfdi/>", std::string("%PDF-1.4")}).err);
  const auto seen = svc_.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].body,
            R"({"name":"Sin PDF \u0026 \u003cotro\u003e","xmlb64":"PGNmZGkvPg==","pdfb64":null})");
  EXPECT_EQ(seen[1].body, R"({"name":"PDF vacío","xmlb64":"PGNmZGkvPg==","pdfb64":""})");
  EXPECT_EQ(seen[2].body, R"({"name":"Con PDF","xmlb64":"PGNmZGkvPg==","pdfb64":"JVBERi0xLjQ="})");
  for (const auto& s : seen) EXPECT_EQ(s.path, "/api/dorvel/v4/cfdi");
}

TEST_F(CallsTest, TokenAndRfcFlowBetweenCalls) {
  // (That empty values still go out as header lines is checked on the raw
  // bytes in the request-layer tests.)
  svc_.Answer(200, R"({"Msg":{"Cuentas":[{"rfc":"A"}]}})");
  ASSERT_FALSE(client_.Login({"u@x.mx", kPass}).err);
  EXPECT_EQ(svc_.seen().back().path, "/api/dorvel/v4/login");

  // An upload stores its RFC even when the request then fails, and the next
  // login sends it along with the token of the previous login.
  LoginAs("tok-9");
  svc_.Answer(500, "down");
  EXPECT_EQ(client_.AddCfdi("BBB020202BBB", {"A2", "x", std::nullopt}).err.Text(),
            "Error en Dorvel APIv4:down ");
  EXPECT_EQ(client_.Rfc(), "BBB020202BBB");
  svc_.Answer(200, R"({"Msg":{"Cuentas":[{"rfc":"A"}]},"token":"tok-10"})");
  ASSERT_FALSE(client_.Login({"u@x.mx", kPass}).err);
  const Seen last = svc_.seen().back();
  EXPECT_EQ(last.rfc, "BBB020202BBB");
  EXPECT_EQ(last.token, "tok-9");
  EXPECT_EQ(client_.Token(), "tok-10");

  // A login that fails before decoding keeps the token and the RFC.
  svc_.Answer(500, "");
  EXPECT_TRUE(client_.Login({"u@x.mx", kPass}).err);
  EXPECT_EQ(client_.Token(), "tok-10");
  EXPECT_EQ(client_.Rfc(), "BBB020202BBB");
}

}  // namespace
}  // namespace novu::api
