#pragma once

// Never includes libcurl's header, so it may sit anywhere among a file's
// includes: curl_lazy.cpp must still be able to configure <curl/curl.h>
// before its first inclusion.

#include "common/error.h"

namespace novu::api {

// Where libcurl is loaded on first use rather than at process start (its
// dependencies double the desktop program's start-up), the loader's error
// when it could not be loaded; no error when it is usable.
#ifdef NOVU_CURL_LAZY
const novu::Error& CurlLoadError();
#else
inline novu::Error CurlLoadError() { return {}; }
#endif

}  // namespace novu::api
