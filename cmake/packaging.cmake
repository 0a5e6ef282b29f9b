# Packages: `cmake --build <dir> --target package`.
# Linux builds a .deb, Windows a zip (cmake/packaging-windows.cmake).
set(CPACK_PACKAGE_NAME "novu-dorvel-uploader")
set(CPACK_PACKAGE_VENDOR "Talvenorex")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bulk upload of CFDI invoices to the Dorvel document service")
set(CPACK_PACKAGE_DESCRIPTION
  "NOVU Dórvel uploads a folder of Mexican electronic invoices (CFDI 3.2, 3.3 and 4.0 XML
files with their PDF twins) to every taxpayer account of a Dorvel login that
issued or received each invoice. Includes the desktop application and
dorvel-cli, the same upload from the command line.")
set(CPACK_PACKAGE_CONTACT "Talvenorex <soporte@talvenorex.mx>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.talvenorex.mx")
set(CPACK_STRIP_FILES ON)
# Only what a user runs; the stand-in service (component dev-server) stays out.
set(CPACK_COMPONENTS_ALL Runtime)

if(UNIX AND NOT APPLE)
  set(CPACK_GENERATOR "DEB")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
  # Dependencies come from the binaries (dpkg-shlibdeps), not from a hand-kept list.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The window loads Qt's own Spanish texts (dialog buttons) when they are there.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
  include(cmake/deb-lazy-libs.cmake)
elseif(WIN32)
  include(cmake/packaging-windows.cmake)
endif()

# Whatever the build, a package reaches users: it must talk to the service
# over https.
set(CPACK_NOVU_SERVER "${NOVU_SERVER}")
list(PREPEND CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/check-package-server.cmake")

include(CPack)
