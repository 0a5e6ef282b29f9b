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
using namespace novu::api;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  const Result<LoginResp> login = wire::DecodeLogin(body);
  if (!login.err) {
    const LoginResp& r = login.value;
    for (const std::string* t : {&r.Error, &r.Token, &r.Msg.IdAcceso, &r.Msg.Acceso}) {
      fuzz::Check(fuzz::IsValidUtf8(*t), "login text is UTF-8", *t);
    }
    for (const Cuenta& c : r.Msg.Cuentas) {
      fuzz::Check(
          fuzz::IsValidUtf8(c.Rfc) && fuzz::IsValidUtf8(c.IdCta) && fuzz::IsValidUtf8(c.Nombre),
          "account text is UTF-8", c.Rfc);
    }
    const Result<LoginResp> again = wire::DecodeLogin(text::ValidUtf8(body));
    fuzz::Check(!again.err, "mended reply decodes too");
    fuzz::Check(
        again.value.Token == r.Token && again.value.Msg.Cuentas.size() == r.Msg.Cuentas.size(),
        "mended reply decodes alike");
  } else {
    fuzz::Check(!login.err.Text().empty(), "a failure has a text");
    fuzz::Check(fuzz::IsValidUtf8(login.err.Text()), "login failure text is UTF-8",
                login.err.Text());
    fuzz::Check(login.value.Token.empty() && login.value.Msg.Cuentas.empty(),
                "a failed login reply leaves the record empty");
  }

  const Result<AddResp> add = wire::DecodeAdd(body);
  if (!add.err) {
    fuzz::Check(fuzz::IsValidUtf8(add.value.Msg) && fuzz::IsValidUtf8(add.value.Error),
                "upload text is UTF-8", add.value.Error);
  } else {
    fuzz::Check(!add.err.Text().empty(), "a failure has a text");
    fuzz::Check(fuzz::IsValidUtf8(add.err.Text()), "upload failure text is UTF-8", add.err.Text());
    fuzz::Check(add.value.Msg.empty() && add.value.Error.empty(),
                "a failed upload reply leaves the record empty");
  }
  return 0;
}
