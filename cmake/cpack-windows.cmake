# CPACK_PROJECT_CONFIG_FILE of the Windows packages: CPack reads it once per
# generator. The installer is one whole program (no component page) named
# ...-setup.exe beside the zip.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
  set(CPACK_MONOLITHIC_INSTALL ON)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()
