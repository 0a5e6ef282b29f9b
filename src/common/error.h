#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace novu {

// What kind of failure an error is, beside its text: the text is what the
// user reads verbatim, the code is what callers decide on (stop a run whose
// service is dead, retry what cannot have been stored, choose the plain
// explanation shown beside the text). kOther when nothing more is known.
enum class ErrorCode : std::uint8_t {
  kOther,
  // The file system.
  kNotFound,    // nothing by that name: the file, or a folder on its way, is not there
  kPathBroken,  // the way to it is broken: a folder on it is a file, the name cannot be a
                // file's, the network share is out of reach
  kUnreadable,  // there, but it could not be read (access, a folder, too large, a link)
  kTooLarge,    // over the bound the reader was given
  kReaderGone,  // the reading end of a pipe written to was closed
  // The document.
  kNotCfdi,      // well-formed XML that is not a CFDI of a known version
  kDamagedXml,   // not well-formed XML
  kInvalidName,  // a name the service cannot take
  // The transport: the service cannot have stored anything.
  kConnect,  // no connection: name lookup, refused, unreachable
  kProxy,    // the proxy could not be reached or refused the tunnel
  kTls,      // the TLS handshake or the certificate check failed
  // The transport: the request may have reached the service.
  kTimeout,   // a bound on the exchange ran out
  kReset,     // the connection broke during the exchange
  kCanceled,  // the user cancelled the exchange in flight
  // The service.
  kHttpStatus,  // an HTTP status of 400 or above
  kBadReply,    // a reply that could not be decoded
  kRefused,     // the service answered with an error of its own
  kBadLogin,    // the service refused the credentials
};

// True for the failures of the transport, where the service never answered.
constexpr bool IsTransportFailure(ErrorCode c) {
  return c == ErrorCode::kConnect || c == ErrorCode::kProxy || c == ErrorCode::kTls ||
         c == ErrorCode::kTimeout || c == ErrorCode::kReset;
}

// An operation's error value: either none, or one message text. The texts are
// shown to users verbatim, trailing blanks and line feeds included, so nothing
// here ever trims or decorates them.
class Error {
 public:
  Error() = default;
  static Error Of(std::string text, ErrorCode code = ErrorCode::kOther) {
    Error e;
    e.text_ = std::move(text);
    e.code_ = code;
    return e;
  }

  explicit operator bool() const { return text_.has_value(); }
  // The message; empty when there is no error.
  const std::string& Text() const {
    static const std::string kNone;
    return text_ ? *text_ : kNone;
  }
  ErrorCode Code() const { return code_; }

 private:
  std::optional<std::string> text_;
  ErrorCode code_ = ErrorCode::kOther;
};

// What an operation produced, and its error. Where an operation can fail part
// way (a folder scan, a file load that names the file before reading it),
// `value` holds what it produced before the failure, so callers never lose
// the rows they already have; the operation's comment says so. Otherwise it is
// the type's empty value, or the one the operation names, whenever `err` is set.
template <class T>
struct Result {
  T value{};
  Error err;
};

}  // namespace novu
