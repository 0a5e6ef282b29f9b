# Run by CPack before it builds a package (CPACK_PRE_BUILD_SCRIPTS): a
# package is for users, and its programs send the password to NOVU_SERVER.
if(NOT CPACK_NOVU_SERVER MATCHES "^[Hh][Tt][Tt][Pp][Ss]://[^/]+$")
  message(FATAL_ERROR "NOVU_SERVER is \"${CPACK_NOVU_SERVER}\": a package must reach the Dorvel "
    "service over https. Configure the build with -DNOVU_SERVER=https://... before packaging.")
endif()
