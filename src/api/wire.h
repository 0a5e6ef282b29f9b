#pragma once

// JSON forms of the service's request and reply bodies.

#include <string>
#include <string_view>

#include "api/dorvel.h"
#include "common/error.h"

namespace novu::api::wire {

// A JSON string literal of `text`: the usual escapes plus \u003c, \u003e and
// \u0026; bytes that are not valid UTF-8 become \ufffd, one per bad byte.
void AppendJsonString(std::string& out, std::string_view text);

// Compact bodies, members in field order. Upload bodies are sized up front
// and written in one pass, since they hold whole documents in base64.
// Both throw std::bad_alloc / std::length_error when memory runs out.
std::string EncodeLogin(const LoginPayload& p);
std::string EncodeAdd(const AddPayload& p);

// Reply decoding: members matched without regard to case, unknown ones
// ignored, null or missing leaves the field empty, a wrong JSON type fails.
// Bytes that are not valid UTF-8 are read as U+FFFD. On failure the error is
// the decoder's text, itself valid UTF-8, and the record is empty. A login
// reply of a top-level null is the empty record; an upload reply must be an
// object. Nesting deeper than kMaxJsonDepth fails.
novu::Result<LoginResp> DecodeLogin(std::string_view body);
novu::Result<AddResp> DecodeAdd(std::string_view body);

}  // namespace novu::api::wire
