/*
 * Turns an error's kind and text into a Spanish sentence that says what happened and, often, what
 * to do next. The row and login entry points both end in Explain, which picks the sentence by kind
 * and, where one kind covers several causes, looks for known fragments in the text. The scan entry
 * point has a smaller mapping of its own. Fragments are matched literally, so rewording an error
 * where it is raised can move it to a more general sentence. No state is kept between calls, and
 * an error that is not set gives an empty string.
 */
#include "engine/explain.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <string_view>

#include "files/load.h"

namespace novu::engine {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr clamps the length, so a text shorter than the prefix simply compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

// What a document is, by the root element it has instead of a Comprobante.
struct KnownRoot {
  // Without a namespace prefix, because FoundRoot strips it before the comparison, which is exact
  // and case-sensitive.
  std::string_view element;
  std::string_view what;
};
constexpr KnownRoot kKnownRoots[] = {
    {"Retenciones", "Es una constancia de retenciones, no una factura (CFDI); no se sube"},
    {"Catalogo",
     "Es un catálogo de cuentas de la contabilidad electrónica, no una factura (CFDI); no se sube"},
    {"Balanza",
     "Es una balanza de comprobación de la contabilidad electrónica, no una factura (CFDI); no "
     "se sube"},
    {"Polizas", "Son pólizas de la contabilidad electrónica, no una factura (CFDI); no se sube"},
    {"TimbreFiscalDigital",
     "Es solo el timbre fiscal de una factura, no la factura completa; no se sube"},
    {"Acuse", "Es un acuse, no una factura (CFDI); no se sube"},
};

// The local name after "but have <" in a decoder's text, if any.
std::string FoundRoot(const std::string& text) {
  static constexpr std::string_view kHave = "but have <";
  const auto at = text.find(kHave);
  if (at == std::string::npos) return {};
  const auto from = at + kHave.size();
  const auto end = text.find('>', from);
  if (end == std::string::npos) return {};
  // "expected element type <Comprobante> but have <x:Balanza>" gives "x:Balanza" here and
  // "Balanza" once the prefix is cut.
  std::string name = text.substr(from, end - from);
  if (const auto colon = name.rfind(':'); colon != std::string::npos) name.erase(0, colon + 1);
  return name;
}

std::string NotCfdi(const std::string& text) {
  const std::string root = FoundRoot(text);
  // The root's name is the most telling clue, so it is tried first; a name outside the table is
  // still quoted to the user.
  if (!root.empty()) {
    for (const KnownRoot& k : kKnownRoots) {
      if (root == k.element) return std::string(k.what);
    }
    return "No es una factura (CFDI): el archivo XML contiene «" + root + "»; no se sube";
  }
  if (text.find("name space") != std::string::npos) {
    return "Parece un comprobante, pero no sigue el formato del SAT para facturas (CFDI); no se "
           "sube";
  }
  // Reached by any text with neither a root name nor "name space", so a new wording for some other
  // cause would be reported as a version problem.
  return "Es un comprobante de una versión que no se puede subir; no se sube";
}

// "on line N" or "line N" in a decoder's text.
std::string LineOf(const std::string& text) {
  static constexpr std::string_view kLine = "line ";
  const auto at = text.find(kLine);
  if (at == std::string::npos) return {};
  std::string digits;
  for (std::size_t i = at + kLine.size();
       i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    digits += text[i];
  return digits;
}

std::string DamagedXml(const std::string& text) {
  const std::string line = LineOf(text);
  if (line.empty()) {
    return "El archivo XML está dañado o incompleto; pida de nuevo el archivo a quien se lo "
           "envió, o descárguelo otra vez";
  }
  return "El archivo XML está dañado o incompleto (línea " + line +
         "); pida de nuevo el archivo a quien se lo envió, o descárguelo otra vez";
}

std::string Unreadable(const std::string& text) {
  // One error kind covers three cases, told apart by text alone: the invoice's PDF, a file over
  // the size limit, and any other read failure.
  if (text.find(files::kUnreadableTwin) != std::string::npos) {
    return "No se pudo leer el PDF de la factura, así que no se subió; revise que el PDF no "
           "esté abierto en otro programa y que usted tenga permiso para leerlo";
  }
  if (text.find("file larger than") != std::string::npos) {
    return "El archivo es demasiado grande para ser una factura; revise que sea el archivo "
           "correcto";
  }
  return "No se pudo leer el archivo; revise que no esté abierto en otro programa y que usted "
         "tenga permiso para leerlo";
}

// Known texts of errors that came without a kind.
ErrorCode Guess(const std::string& text) {
  // "EOF" must be the whole text, since those letters could turn up inside an unrelated message;
  // the other patterns are only tied to the start.
  if (StartsWith(text, "XML syntax error") || StartsWith(text, "xml:") || text == "EOF")
    return ErrorCode::kDamagedXml;
  if (StartsWith(text, "expected element") || StartsWith(text, "Archivo XML no es un CFDI"))
    return ErrorCode::kNotCfdi;
  if (StartsWith(text, "Error en Dorvel APIv4:")) return ErrorCode::kHttpStatus;
  return ErrorCode::kOther;
}

std::string Service(const std::string& host) { return "Dorvel (" + host + ")"; }

// The explanation of a failure of any kind; `detail` is the failure's own
// text without the row's account prefix.
std::string Explain(ErrorCode code, const std::string& detail, const std::string& host) {
  // Only errors without a kind are guessed; a kind set by the caller is never overridden. If the
  // guess is kOther too, the switch falls through and the detail is returned unchanged.
  if (code == ErrorCode::kOther) code = Guess(detail);
  const std::string message = ServiceMessage(detail);
  switch (code) {
    case ErrorCode::kNotFound:
    case ErrorCode::kPathBroken:
      return "El archivo ya no está donde estaba; vuelva a cargar la carpeta con «Reiniciar»";
    case ErrorCode::kUnreadable:
      return Unreadable(detail);
    case ErrorCode::kNotCfdi:
      return NotCfdi(detail);
    case ErrorCode::kDamagedXml:
      return DamagedXml(detail);
    case ErrorCode::kInvalidName:
      return "Dorvel no acepta el nombre de este archivo; cámbielo por uno sin caracteres "
             "especiales y vuelva a intentar";
    case ErrorCode::kConnect:
      return "No se pudo conectar con " + Service(host) +
             "; revise su conexión a internet o su proxy";
    case ErrorCode::kProxy:
      return "El proxy de su red no dejó pasar la conexión con " + Service(host) +
             "; revise la configuración del proxy o consulte a quien administra su red";
    case ErrorCode::kTls:
      return "No se pudo establecer una conexión segura con " + Service(host) +
             "; revise la fecha y la hora de su computadora, y si un antivirus o el proxy "
             "revisa las conexiones seguras";
    case ErrorCode::kTimeout:
      return Service(host) +
             " tardó demasiado en responder; revise su conexión e intente más "
             "tarde";
    case ErrorCode::kReset:
      return "Se cortó la conexión con " + Service(host) + "; vuelva a intentar";
    case ErrorCode::kCanceled:
      return "Se canceló el envío";
    case ErrorCode::kHttpStatus:
      // The service's own message wins; the test for a page from the local network runs only when
      // the text holds no JSON error message.
      if (!message.empty()) return "Dorvel respondió con un error: " + message;
      // The transport's own account of a page that came instead of a reply.
      if (detail.find("no de Dorvel") != std::string::npos)
        return "Respondió algo de su red en lugar de " + Service(host) +
               " (un proxy o un portal de acceso, probablemente); revise su conexión o consulte "
               "a quien administra su red";
      return Service(host) + " respondió con un error; intente más tarde";
    case ErrorCode::kBadReply:
      return "Dorvel envió una respuesta que no se pudo entender; intente más tarde";
    case ErrorCode::kRefused: {
      // Keeps what follows the first " - ", or the whole detail when there is none: "409 - El CFDI
      // ya existe" becomes "El CFDI ya existe". ExplainRowError has already cut the account prefix
      // with its own " - ", so this is a second separator in the row's full text.
      const auto dash = detail.find(" - ");
      const std::string said = dash == std::string::npos ? detail : detail.substr(dash + 3);
      // A duplicate is recognised only by this phrase in the service's answer, and is told as
      // nothing left to do instead of as a refusal.
      if (said.find("ya existe") != std::string::npos)
        return "Dorvel ya tiene este CFDI en la cuenta; no hace falta subirlo de nuevo";
      return "Dorvel no aceptó el CFDI: " + said;
    }
    case ErrorCode::kBadLogin:
      if (!message.empty())
        return "Dorvel no aceptó el inicio de sesión: " + message +
               ". Revise el correo y la contraseña.";
      return "Dorvel no aceptó el correo y la contraseña; revíselos y vuelva a intentar";
    // These kinds have no sentence of their own and show the detail as it came.
    case ErrorCode::kTooLarge:
    case ErrorCode::kReaderGone:
    case ErrorCode::kOther:
      break;
  }
  return detail;
}

// Lets a sentence follow "Cuenta X: ", so "No se pudo" becomes "no se pudo", while the names
// Dorvel and CFDI keep their capitals.
std::string LowerFirst(std::string text) {
  if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0])) &&
      !StartsWith(text, "Dorvel") && !StartsWith(text, "CFDI"))
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

std::string HostOf(const std::string& address) {
  std::string_view rest = address;
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos)
    rest.remove_prefix(scheme + 3);
  if (const auto at = rest.find('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.empty()) return {};
  // A bracketed IPv6 host is kept up to its bracket, since its colons are not port separators:
  // "[::1]:80" gives "[::1]", and "host:443/x" gives "host". With no delimiter, find_first_of
  // returns npos and the whole rest is taken. A missing ']' makes npos + 1 wrap to 0, which gives
  // an empty host.
  const auto end = rest.front() == '[' ? rest.find(']') + 1 : rest.find_first_of(":/?#");
  return std::string(rest.substr(0, end));
}

std::string ServiceMessage(const std::string& text) {
  // The reply's body is quoted inside the text: try each object in it.
  for (auto open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
    // Each candidate runs from its '{' to the last '}' of the text, so nested objects stay whole
    // and words after the reply are ignored.
    const auto close = text.rfind('}');
    if (close == std::string::npos || close < open) break;
    // The final false turns exceptions off: malformed input yields a discarded value, which is not
    // an object, and the loop moves on. In 'fila {x} {"error":"no"}' the first brace fails to
    // parse and the second gives "no".
    const nlohmann::json reply = nlohmann::json::parse(
        text.begin() + static_cast<std::ptrdiff_t>(open),
        text.begin() + static_cast<std::ptrdiff_t>(close) + 1, nullptr, false);
    if (reply.is_object()) {
      const auto error = reply.find("error");
      if (error != reply.end() && error->is_string()) return error->get<std::string>();
      // The first object that parses settles the result, so an "error" nested deeper in it is not
      // picked up.
      return {};
    }
  }
  return {};
}

std::string ExplainRowError(const Error& err, const std::string& host) {
  if (!err) return {};
  const std::string& text = err.Text();
  // "ERROR [API ]No se pudo subir a cuenta RFC - the failure's text"
  for (const std::string_view prefix : {std::string_view("ERROR No se pudo subir a cuenta "),
                                        std::string_view("ERROR API No se pudo subir a cuenta ")}) {
    if (!StartsWith(text, prefix)) continue;
    const auto dash = text.find(" - ", prefix.size());
    // Without a separator there is no account to name, so the whole text is explained below as it
    // stands.
    if (dash == std::string::npos) break;
    const std::string cuenta = text.substr(prefix.size(), dash - prefix.size());
    return "Cuenta " + cuenta + ": " + LowerFirst(Explain(err.Code(), text.substr(dash + 3), host));
  }
  return Explain(err.Code(), text, host);
}

std::string ExplainLoginError(const Error& err, const std::string& host) {
  if (!err) return {};
  // A login that the service answered with a message of its own is refused
  // for what the message says: the wrong password, as a rule.
  const ErrorCode code = err.Code() == ErrorCode::kOther ? Guess(err.Text()) : err.Code();
  if (code == ErrorCode::kHttpStatus || code == ErrorCode::kBadLogin) {
    if (!ServiceMessage(err.Text()).empty()) return Explain(ErrorCode::kBadLogin, err.Text(), host);
  }
  return Explain(code, err.Text(), host);
}

std::string ExplainScanError(const Error& err, const std::string& folder) {
  if (!err) return {};
  // Comes before the kind is looked at, because with no folder given the useful advice is to
  // choose one.
  if (folder.empty()) return "Escriba o elija la carpeta con sus CFDI";
  switch (err.Code()) {
    case ErrorCode::kNotFound:
    case ErrorCode::kPathBroken:
      return "No se encontró la carpeta «" + folder + "»; revise que exista o elija otra";
    case ErrorCode::kUnreadable:
      return "No se pudo leer toda la carpeta «" + folder +
             "»; la lista puede estar incompleta. Revise que usted tenga permiso para abrir sus "
             "subcarpetas";
    default:
      // No guessing from the text here: other kinds show the scan's own words.
      return err.Text();
  }
}

}  // namespace novu::engine
