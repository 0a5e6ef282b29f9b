// The service's login and upload replies, decoded from any bytes.
//   - no exception escapes, nothing reads out of bounds;
//   - a failure's text is valid UTF-8, and so is every text a success decodes
//     (they reach the table, the log and JSON output);
//   - a reply that decodes is decoded alike after its invalid bytes became
//     U+FFFD (the decoder reads it that way).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "api/wire.h"
#include "fuzz_common.h"

using namespace novu;
using namespace novu::dorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  LoginResp login;
  std::string why;
  if (wire::DecodeLogin(body, login, why)) {
    fuzz::Check(why.empty(), "a success has no failure text");
    for (const std::string* t : {&login.Error, &login.Token, &login.Msg.IdAcceso, &login.Msg.Acceso}) {
      fuzz::Check(fuzz::IsValidUtf8(*t), "login text is UTF-8", *t);
    }
    for (const Cuenta& c : login.Msg.Cuentas) {
      fuzz::Check(fuzz::IsValidUtf8(c.Rfc) && fuzz::IsValidUtf8(c.IdCta) && fuzz::IsValidUtf8(c.Nombre),
                  "account text is UTF-8", c.Rfc);
    }
    LoginResp again;
    std::string why2;
    fuzz::Check(wire::DecodeLogin(text::ValidUtf8(body), again, why2), "mended reply decodes too");
    fuzz::Check(again.Token == login.Token && again.Msg.Cuentas.size() == login.Msg.Cuentas.size(),
                "mended reply decodes alike");
  } else {
    fuzz::Check(!why.empty(), "a failure has a text");
    fuzz::Check(fuzz::IsValidUtf8(why), "login failure text is UTF-8", why);
  }

  AddResp add;
  why.clear();
  if (wire::DecodeAdd(body, add, why)) {
    fuzz::Check(fuzz::IsValidUtf8(add.Msg) && fuzz::IsValidUtf8(add.Error), "upload text is UTF-8", add.Error);
  } else {
    fuzz::Check(!why.empty(), "a failure has a text");
    fuzz::Check(fuzz::IsValidUtf8(why), "upload failure text is UTF-8", why);
  }
  return 0;
}
