// Failures in plain words: what each kind of failure tells the user, and
// that the exact text stays beside it.
#include <gtest/gtest.h>

#include <string>

#include "engine/explain.h"
#include "engine/row.h"
#include "engine/run_summary.h"
#include "files/load.h"

namespace {

using novu::Error;
using novu::ErrorCode;
using namespace novu::engine;

// One expected translation, shared by the row and login tables: a label, the error as a lower
// layer hands it over, and the complete sentence the user must read.
struct Case {
  // Printed only when a check fails, to tell which entry of the table broke.
  const char* what;
  Error err;
  // Compared as a whole string, so a changed comma, accent or space in the wording fails the test
  // and has to be changed here too.
  std::string shown;
};

TEST(ExplainRowError, EachKindOfFailureInPlainWords) {
  // Handed over apart from the error because a text may lack it: "proxy CONNECT aborted" names no
  // host, yet its sentence must show this one. The sentences for refusals and for file problems
  // leave it out.
  const std::string host = "dorvel.example.mx";
  // A kind alone doesn't always settle the sentence, so some kinds have several entries. kRefused
  // splits on whether the text says the CFDI "ya existe", kNotCfdi on the root element found or on
  // the version text, and kUnreadable on the kUnreadableTwin prefix that marks a PDF. The other
  // way round, kNotFound and kPathBroken must share one sentence.
  const Case cases[] = {
      {"service unreachable",
       Error::Of("ERROR No se pudo subir a cuenta AAA010101AAA - send request:POST "
                 "\"https://dorvel.example.mx/api/dorvel/v4/cfdi\": Couldn't connect to server",
                 ErrorCode::kConnect),
       "Cuenta AAA010101AAA: no se pudo conectar con Dorvel (dorvel.example.mx); revise su "
       "conexión a internet o su proxy"},
      {"proxy refused",
       Error::Of("ERROR No se pudo subir a cuenta AAA010101AAA - proxy CONNECT aborted",
                 ErrorCode::kProxy),
       "Cuenta AAA010101AAA: el proxy de su red no dejó pasar la conexión con Dorvel "
       "(dorvel.example.mx); revise la configuración del proxy o consulte a quien administra su "
       "red"},
      {"TLS refused",
       Error::Of("ERROR No se pudo subir a cuenta AAA010101AAA - SSL certificate problem",
                 ErrorCode::kTls),
       "Cuenta AAA010101AAA: no se pudo establecer una conexión segura con Dorvel "
       "(dorvel.example.mx); revise la fecha y la hora de su computadora, y si un antivirus o el "
       "proxy revisa las conexiones seguras"},
      {"timeout",
       Error::Of("ERROR No se pudo subir a cuenta AAA010101AAA - Operation timed out",
                 ErrorCode::kTimeout),
       "Cuenta AAA010101AAA: Dorvel (dorvel.example.mx) tardó demasiado en responder; revise su "
       "conexión e intente más tarde"},
      {"the service's refusal: already there",
       Error::Of("ERROR API No se pudo subir a cuenta AAA010101AAA - el CFDI 'A1' ya existe en "
                 "la cuenta AAA010101AAA",
                 ErrorCode::kRefused),
       "Cuenta AAA010101AAA: Dorvel ya tiene este CFDI en la cuenta; no hace falta subirlo de "
       "nuevo"},
      {"the service's refusal: another reason",
       Error::Of("ERROR API No se pudo subir a cuenta BBB020202BBB - CFDI rechazado",
                 ErrorCode::kRefused),
       "Cuenta BBB020202BBB: Dorvel no aceptó el CFDI: CFDI rechazado"},
      {"an HTTP status with the service's message",
       Error::Of("ERROR No se pudo subir a cuenta AAA010101AAA - Error en Dorvel APIv4:"
                 "{\"error\":\"token no válido; inicie sesión de nuevo\"} ",
                 ErrorCode::kHttpStatus),
       "Cuenta AAA010101AAA: Dorvel respondió con un error: token no válido; inicie sesión de "
       "nuevo"},
      {"a retention certificate",
       Error::Of("expected element type <Comprobante> but have <Retenciones>", ErrorCode::kNotCfdi),
       "Es una constancia de retenciones, no una factura (CFDI); no se sube"},
      {"a root in a name space",
       Error::Of("expected element type <Comprobante> but have <retenciones:Retenciones>",
                 ErrorCode::kNotCfdi),
       "Es una constancia de retenciones, no una factura (CFDI); no se sube"},
      {"some other document",
       Error::Of("expected element type <Comprobante> but have <Pedido>", ErrorCode::kNotCfdi),
       "No es una factura (CFDI): el archivo XML contiene «Pedido»; no se sube"},
      {"a version that is not uploaded",
       Error::Of("Archivo XML no es un CFDI Valido 3.2 o 3.3 ", ErrorCode::kNotCfdi),
       "Es un comprobante de una versión que no se puede subir; no se sube"},
      {"damaged XML, with its line",
       Error::Of("XML syntax error on line 7: unexpected EOF", ErrorCode::kDamagedXml),
       "El archivo XML está dañado o incompleto (línea 7); pida de nuevo el archivo a quien se lo "
       "envió, o descárguelo otra vez"},
      {"damaged XML, no line", Error::Of("EOF", ErrorCode::kDamagedXml),
       "El archivo XML está dañado o incompleto; pida de nuevo el archivo a quien se lo envió, o "
       "descárguelo otra vez"},
      {"unreadable file", Error::Of("open /f/a.xml: Permission denied", ErrorCode::kUnreadable),
       "No se pudo leer el archivo; revise que no esté abierto en otro programa y que usted tenga "
       "permiso para leerlo"},
      {"unreadable PDF",
       Error::Of(std::string(novu::files::kUnreadableTwin) + "open /f/a.pdf: Permission denied",
                 ErrorCode::kUnreadable),
       "No se pudo leer el PDF de la factura, así que no se subió; revise que el PDF no esté "
       "abierto en otro programa y que usted tenga permiso para leerlo"},
      {"file gone", Error::Of("open /f/a.xml: No such file or directory", ErrorCode::kNotFound),
       "El archivo ya no está donde estaba; vuelva a cargar la carpeta con «Reiniciar»"},
      {"its folder now a file", Error::Of("open /f/a.xml: Not a directory", ErrorCode::kPathBroken),
       "El archivo ya no está donde estaba; vuelva a cargar la carpeta con «Reiniciar»"},
      // Texts from layers that give no kind are still told by their wording.
      {"a decoder's text without a kind", Error::Of("XML syntax error on line 3: mismatched tag"),
       "El archivo XML está dañado o incompleto (línea 3); pida de nuevo el archivo a quien se lo "
       "envió, o descárguelo otra vez"},
      {"nothing known: the text itself", Error::Of("algo raro"), "algo raro"},
  };
  // EXPECT rather than ASSERT inside the loop lets one run report every entry whose wording is
  // off.
  for (const Case& c : cases) {
    // Equality also proves the trimming: the reply {"error":"token no válido; inicie sesión de
    // nuevo"} ends in a space in the raw text, and the sentence must stop right after "nuevo".
    EXPECT_EQ(ExplainRowError(c.err, host), c.shown) << c.what;
    // Nothing of a raw reply reaches the plain words.
    EXPECT_EQ(ExplainRowError(c.err, host).find('{'), std::string::npos) << c.what;
  }
  // An Error holding no failure gives an empty text, whereas an unknown failure such as "algo
  // raro" above is passed on as it stands.
  EXPECT_EQ(ExplainRowError(Error(), host), "");
}

// A login has no account yet, so these sentences carry no "Cuenta ..." opening. The same reply
// comes with kHttpStatus, with kBadLogin and with no kind, and all three must read alike: a wrong
// password has to be recognised even when the layer below doesn't name it.
TEST(ExplainLoginError, TheServicesOwnMessageWithoutItsJson) {
  // What follows "APIv4:" decides the sentence: a JSON error is quoted, an HTML page gives only
  // the general advice, and "Respuesta inesperada" puts the blame on the user's network. The last
  // entry matches none of these and keeps even its trailing space.
  const Case cases[] = {
      {"wrong password, told by its status",
       Error::Of("Error en Dorvel APIv4:{\"error\":\"correo o contraseña incorrectos\"} ",
                 ErrorCode::kHttpStatus),
       "Dorvel no aceptó el inicio de sesión: correo o contraseña incorrectos. Revise el correo y "
       "la contraseña."},
      {"wrong password, told as such",
       Error::Of("Error en Dorvel APIv4:{\"error\":\"correo o contraseña incorrectos\"} ",
                 ErrorCode::kBadLogin),
       "Dorvel no aceptó el inicio de sesión: correo o contraseña incorrectos. Revise el correo y "
       "la contraseña."},
      {"wrong password, no kind given",
       Error::Of("Error en Dorvel APIv4:{\"error\":\"correo o contraseña incorrectos\"} "),
       "Dorvel no aceptó el inicio de sesión: correo o contraseña incorrectos. Revise el correo y "
       "la contraseña."},
      {"stopped service",
       Error::Of("send request:POST \"http://127.0.0.1:9/api/dorvel/v4/login\": Couldn't connect "
                 "to server",
                 ErrorCode::kConnect),
       "No se pudo conectar con Dorvel (127.0.0.1); revise su conexión a internet o su proxy"},
      {"a page instead of a reply",
       Error::Of("Error en Dorvel APIv4:<html><body>502</body></html> ", ErrorCode::kHttpStatus),
       "Dorvel (127.0.0.1) respondió con un error; intente más tarde"},
      {"a page from the network instead of the service",
       Error::Of("Error en Dorvel APIv4:Respuesta inesperada (HTTP 502), probablemente de un proxy "
                 "o un portal de la red, no de Dorvel: 502 ",
                 ErrorCode::kHttpStatus),
       "Respondió algo de su red en lugar de Dorvel (127.0.0.1) (un proxy o un portal de acceso, "
       "probablemente); revise su conexión o consulte a quien administra su red"},
      {"a login without accounts: already in words",
       Error::Of("El Acceso 'x' no tiene acceso a ninguna cuenta de dorvel "),
       "El Acceso 'x' no tiene acceso a ninguna cuenta de dorvel "},
  };
  // The host is passed without a port, and the sentences show it that way although the address in
  // the connect error has ":9".
  for (const Case& c : cases) EXPECT_EQ(ExplainLoginError(c.err, "127.0.0.1"), c.shown) << c.what;
}

// The folder named in the sentence comes from the second argument, not from the path inside the
// error text.
TEST(ExplainScanError, AFolderNotFoundOrUnreadable) {
  EXPECT_EQ(
      ExplainScanError(Error::Of("stat /no/hay: No such file or directory", ErrorCode::kNotFound),
                       "/no/hay"),
      "No se encontró la carpeta «/no/hay»; revise que exista o elija otra");
  // "Not a directory" means that a part of the path is a file; for the user that is the same as a
  // missing folder, so the sentence is the same.
  EXPECT_EQ(
      ExplainScanError(Error::Of("stat /f/a/b: Not a directory", ErrorCode::kPathBroken), "/f/a/b"),
      "No se encontró la carpeta «/f/a/b»; revise que exista o elija otra");
  // The failure lies in /f/b but the sentence names /f, the folder the user chose. It warns of an
  // incomplete list instead of calling the folder missing.
  EXPECT_EQ(
      ExplainScanError(Error::Of("open /f/b: Permission denied", ErrorCode::kUnreadable), "/f"),
      "No se pudo leer toda la carpeta «/f»; la lista puede estar incompleta. Revise que "
      "usted tenga permiso para abrir sus subcarpetas");
  // An empty folder goes before the error's kind: by kNotFound alone the user would read that «»
  // was not found.
  EXPECT_EQ(
      ExplainScanError(Error::Of("stat : No such file or directory", ErrorCode::kNotFound), ""),
      "Escriba o elija la carpeta con sus CFDI");
}

TEST(HostOf, TheHostOfAnAddress) {
  // The IPv6 entry guards the port cut: the colons within the brackets belong to the address, and
  // cutting at the first one would leave only "[".
  const std::pair<const char*, const char*> cases[] = {
      {"https://dorvel.example.mx", "dorvel.example.mx"},
      {"http://127.0.0.1:8080", "127.0.0.1"},
      {"https://user@host.mx:443/api", "host.mx"},
      {"http://[::1]:9000", "[::1]"},
      {"", ""},
  };
  for (const auto& [address, host] : cases) EXPECT_EQ(HostOf(address), host) << address;
}

// Only a string under "error" in a readable JSON reply counts as the service's message; otherwise
// the result is empty.
TEST(ServiceMessage, TakenOutOfTheReplyQuotedInTheText) {
  EXPECT_EQ(ServiceMessage("Error en Dorvel APIv4:{\"error\":\"no\"} "), "no");
  // Valid JSON under another key is not taken for a message.
  EXPECT_EQ(ServiceMessage("Error en Dorvel APIv4:{\"mensaje\":\"no\"} "), "");
  // Broken JSON must give an empty result, not an exception or a piece of the raw reply.
  EXPECT_EQ(ServiceMessage("Error en Dorvel APIv4:{roto "), "");
  EXPECT_EQ(ServiceMessage("sin respuesta"), "");
}

// The run's summary: every count but a zero one, the uploaded count always.
TEST(SummaryText, CountsInTheirOrderWithoutTheZeroOnes) {
  using novu::engine::RowOutcome;
  const struct {
    // The long case lists its outcomes in another order than the text tells them: kNotStarted
    // comes first here and last there. The order is thus fixed by the summary and not by the rows,
    // and the two separate kFailed rows add up to "2 con error".
    std::vector<RowOutcome> rows;
    // Put before the counts with the same " · " between; when empty, no separator may be left at
    // the start.
    std::string stop;
    std::string text;
  } cases[] = {
      {{}, "", "0 subidos"},
      {{RowOutcome::kUploaded, RowOutcome::kUploaded}, "", "2 subidos"},
      {{RowOutcome::kFailed}, "", "0 subidos · 1 con error"},
      {{RowOutcome::kNotStarted, RowOutcome::kAlreadyUploaded, RowOutcome::kNotCfdi,
        RowOutcome::kDuplicate, RowOutcome::kNoOwner, RowOutcome::kFailed, RowOutcome::kUploaded,
        RowOutcome::kFailed},
       "",
       "1 subidos · 2 con error · 1 sin cuenta · 1 no son CFDI · 1 ya subidos · 1 duplicados · 1 "
       "no iniciados"},
      {{RowOutcome::kUploaded, RowOutcome::kNotStarted, RowOutcome::kNotStarted},
       "Cancelado",
       "Cancelado · 1 subidos · 2 no iniciados"},
      // A row no run has reached is no outcome of the run.
      {{RowOutcome::kPending, RowOutcome::kUploaded}, "", "1 subidos"},
  };
  for (const auto& c : cases) {
    // A new list for each case keeps the counts of one from running into the next.
    novu::engine::FileList rows;
    for (RowOutcome o : c.rows) {
      // Path and size are the same for every row since only the outcome is counted.
      rows.push_back(std::make_shared<novu::engine::FileData>("/f/x.xml", 1));
      rows.back()->SetOutcome(o);
    }
    EXPECT_EQ(RunEndText(c.stop, CountOutcomes(rows)), c.text);
  }
}

// Rows that are not a CFDI or were not started don't count as failed, though they weren't uploaded
// either.
TEST(FailedRows, OnlyTheFailedInTheirOrder) {
  using novu::engine::RowOutcome;
  novu::engine::FileList rows;
  // The failures stand at positions 0 and 3 with other outcomes between and after them, which
  // shows both the filter and the kept order.
  for (RowOutcome o : {RowOutcome::kFailed, RowOutcome::kUploaded, RowOutcome::kNotCfdi,
                       RowOutcome::kFailed, RowOutcome::kNotStarted}) {
    rows.push_back(std::make_shared<novu::engine::FileData>("/f/x.xml", 1));
    rows.back()->SetOutcome(o);
  }
  const novu::engine::FileList failed = FailedRows(rows);
  // ASSERT, because the next lines index the list and would read past its end if it were shorter.
  ASSERT_EQ(failed.size(), 2u);
  // Pointers are compared, so the result must share the row objects and not copy them. All paths
  // are equal here; only identity tells the rows apart.
  EXPECT_EQ(failed[0], rows[0]);
  EXPECT_EQ(failed[1], rows[3]);
}

}  // namespace
