# dpkg-shlibdeps only sees libraries a binary links. libcurl is opened at the
# first request instead (src/api/curl_lazy.cpp), and libcrypto at the first
# SHA-256 (src/platform/sha256_posix.cpp), so ask dpkg the same question
# dpkg-shlibdeps would: which package ships that soname, and what does its
# shlibs entry say a dependent needs.
function(novu_deb_depend_on_dlopened soname out_var)
  find_library(_novu_lib_${soname} NAMES ${soname} NO_CACHE)
  if(NOT _novu_lib_${soname})
    message(FATAL_ERROR "package: ${soname} (opened at run time) not found")
  endif()
  execute_process(COMMAND dpkg-query -S "${_novu_lib_${soname}}"
    OUTPUT_VARIABLE _owner RESULT_VARIABLE _rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT _rc EQUAL 0 OR NOT _owner MATCHES "^([^:,]+)(:[^:]+)?: ")
    message(FATAL_ERROR "package: no Debian package owns ${_novu_lib_${soname}}")
  endif()
  set(_package "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
  execute_process(COMMAND dpkg-query --control-show "${_package}" shlibs
    OUTPUT_VARIABLE _shlibs RESULT_VARIABLE _rc ERROR_QUIET)
  # "libcurl.so.4" appears in a shlibs file as the line "libcurl 4 <dependency>".
  string(REGEX REPLACE "^(.+)\\.so\\.([0-9.]+)$" "\\1 \\2" _key "${soname}")
  string(REGEX MATCH "(^|\n)${_key} ([^\n]+)" _line "${_shlibs}")
  if(NOT _rc EQUAL 0 OR NOT _line)
    message(FATAL_ERROR "package: ${_package} has no shlibs entry for ${soname}")
  endif()
  set(${out_var} "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

novu_deb_depend_on_dlopened(libcrypto.so.3 _novu_crypto_dep)
# CPack adds what dpkg-shlibdeps finds to this list.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_novu_crypto_dep}")
if(NOVU_CURL_LAZY)
  novu_deb_depend_on_dlopened(libcurl.so.4 _novu_curl_dep)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${_novu_curl_dep}")
endif()
