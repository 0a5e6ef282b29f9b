#pragma once

// Includes nothing, libcurl's header least of all, so it may sit anywhere
// among a file's includes: curl_lazy.cpp must still be able to configure
// <curl/curl.h> before its first inclusion.

namespace novu::dorvel {

// Where libcurl is loaded on first use rather than at process start (its
// dependencies double the desktop program's start-up), the loader's error
// text when it could not be loaded; nullptr when it is usable.
#ifdef NOVU_CURL_LAZY
const char* CurlLoadError();
#else
inline const char* CurlLoadError() { return nullptr; }
#endif

}  // namespace novu::dorvel
