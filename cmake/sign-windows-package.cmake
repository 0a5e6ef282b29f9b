# Run by CPack for each Windows package: before packing
# (CPACK_PRE_BUILD_SCRIPTS) it signs the staged programs, after packing
# (CPACK_POST_BUILD_SCRIPTS, when CPACK_PACKAGE_FILES names the packages) it
# signs the installer, before CPack copies it out. Both through
# scripts/sign-windows.sh; the uninstaller is signed inside makensis
# (cmake/nsis/NSIS.template.in). The build tree's programs stay as they are.
# Without a certificate it says, once per package, that nothing is signed.
if("$ENV{NOVU_SIGN_PKCS12}" STREQUAL "")
  if(NOT CPACK_PACKAGE_FILES)
    if(CPACK_GENERATOR STREQUAL "NSIS")
      set(_what "the programs, the installer and its uninstaller are")
    else()
      set(_what "the programs are")
    endif()
    message(STATUS "${CPACK_GENERATOR}: ${_what} not signed: NOVU_SIGN_PKCS12 names no "
                   "code-signing certificate (docs/windows-build.md)")
  endif()
  return()
endif()

set(_files "")
if(CPACK_PACKAGE_FILES)
  foreach(_package IN LISTS CPACK_PACKAGE_FILES)
    if(_package MATCHES "\\.exe$")
      list(APPEND _files "${_package}")
    endif()
  endforeach()
else()
  set(_stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
  if(NOT _stage)
    set(_stage "${CPACK_TEMPORARY_DIRECTORY}")
  endif()
  foreach(_name IN LISTS CPACK_NOVU_SIGNED_PROGRAMS)
    file(GLOB_RECURSE _found "${_stage}/*/${_name}")
    if(NOT _found)
      message(FATAL_ERROR "${_name} is not in the package staged below ${_stage}")
    endif()
    list(APPEND _files ${_found})
  endforeach()
endif()
if(_files)
  execute_process(
    COMMAND bash "${CPACK_NOVU_SIGN_SCRIPT}" --name "${CPACK_NSIS_DISPLAY_NAME}" --url "${CPACK_NSIS_URL_INFO_ABOUT}" ${_files}
    RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "signing the ${CPACK_GENERATOR} package failed")
  endif()
endif()
