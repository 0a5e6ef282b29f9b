# One version for everything: project(VERSION) is the only place it is written.
# It reaches the programs through the generated config.h (cmake/config.cmake:
# dorvel-cli --version, the HTTP User-Agent, the Windows version resource) and
# the AppStream metainfo.

# The date of this version's release, for the metainfo's release entry.
set(NOVU_RELEASE_DATE "2026-12-16")

# vcpkg.json carries its own copy of the version for vcpkg's sake; refuse to
# configure when the two have drifted apart rather than ship two versions.
file(READ "${PROJECT_SOURCE_DIR}/vcpkg.json" _novu_vcpkg_manifest)
string(JSON _novu_vcpkg_version ERROR_VARIABLE _novu_vcpkg_error GET "${_novu_vcpkg_manifest}" version)
if(_novu_vcpkg_error)
  message(FATAL_ERROR "vcpkg.json: no \"version\" field (${_novu_vcpkg_error})")
endif()
if(NOT _novu_vcpkg_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "vcpkg.json has version ${_novu_vcpkg_version} but project() has ${PROJECT_VERSION}; "
                      "change vcpkg.json to ${PROJECT_VERSION}")
endif()
