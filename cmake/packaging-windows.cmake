# The Windows packages, included by cmake/packaging.cmake.
# `cmake --build --preset windows --target package` gives a zip whose bin/
# holds dorvel-cli.exe, linked statically (C++ runtime, winpthread, libcurl,
# expat, SQLite, zlib), so it runs on a Windows machine without installing anything.
# With the window (preset windows-gui) the zip also holds dorvel-uploader.exe,
# Qt's three DLLs, the windows platform plugin, the Windows style, Qt's
# Spanish texts and the mingw-w64 runtime DLLs that Qt's DLLs and the
# programs share; and the same files come as an installer,
# NOVU-Dorvel-<version>-win64-setup.exe (CPack's NSIS generator with
# cmake/nsis/NSIS.template.in).
#
# When NOVU_SIGN_PKCS12 names a code-signing certificate at package time, the
# programs, the installer and its uninstaller are signed
# (scripts/sign-windows.sh); otherwise the package step says that they are not.

if(NOVU_BUILD_GUI)
  install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets> DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  # The platform plugin, without which no window opens, and the style that
  # gives the widgets Windows' own look (without it Qt falls back to the
  # classic grey one), in the folders where Qt looks beside the program.
  foreach(_plugin QWindowsIntegrationPlugin:platforms QWindowsVistaStylePlugin:styles)
    string(REPLACE ":" ";" _plugin "${_plugin}")
    list(GET _plugin 0 _target)
    list(GET _plugin 1 _folder)
    if(NOT TARGET Qt6::${_target})
      if(_folder STREQUAL "platforms")
        message(FATAL_ERROR "Qt for Windows has no ${_target}")
      endif()
      continue()
    endif()
    get_target_property(_location Qt6::${_target} LOCATION_RELEASE)
    if(NOT _location)
      get_target_property(_location Qt6::${_target} LOCATION)
    endif()
    install(FILES ${_location} DESTINATION ${CMAKE_INSTALL_BINDIR}/${_folder} COMPONENT Runtime)
  endforeach()
  if(MINGW)
    foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
        OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT IS_ABSOLUTE "${_path}")
        # The posix variant keeps winpthread in the sysroot.
        find_file(_path_found ${_dll} PATHS /usr/x86_64-w64-mingw32/lib NO_CACHE NO_CMAKE_FIND_ROOT_PATH)
        set(_path ${_path_found})
      endif()
      install(FILES ${_path} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
    endforeach()
  endif()
endif()

set(CPACK_PACKAGE_FILE_NAME "NOVU-Dorvel-${PROJECT_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_NSIS_DISPLAY_NAME "NOVU Dórvel")
set(CPACK_NSIS_URL_INFO_ABOUT "${CPACK_PACKAGE_HOMEPAGE_URL}")
# The folder below %LOCALAPPDATA%\Programs or Program Files, and the name of
# the uninstall entry: plain letters, stable across versions.
set(CPACK_PACKAGE_INSTALL_DIRECTORY "NOVU Dorvel")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "NOVU Dorvel")
set(CPACK_NOVU_ICON "${PROJECT_SOURCE_DIR}/src/app/icons/app.ico")
set(CPACK_MODULE_PATH "${PROJECT_SOURCE_DIR}/cmake/nsis")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/cpack-windows.cmake")
if(NOVU_BUILD_GUI)
  set(CPACK_GENERATOR "ZIP;NSIS")
  set(CPACK_NOVU_SIGNED_PROGRAMS dorvel-uploader.exe dorvel-cli.exe)
else()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_NOVU_SIGNED_PROGRAMS dorvel-cli.exe)
endif()

# Signing runs the shell script with osslsigncode, so only where a POSIX
# shell builds the packages (the mingw-w64 cross build); docs/windows-build.md
# says how a Visual Studio build signs with signtool instead.
if(CMAKE_HOST_UNIX)
  set(CPACK_NOVU_SIGN_SCRIPT "${PROJECT_SOURCE_DIR}/scripts/sign-windows.sh")
  set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/sign-windows-package.cmake")
  set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/sign-windows-package.cmake")
  # The uninstaller is written inside makensis, so it is signed there. NSIS's
  # third kind of quotes: CPack writes double quotes into CPackConfig.cmake
  # unescaped.
  set(CPACK_NOVU_NSIS_SIGN_CODE "!uninstfinalize `bash '${CPACK_NOVU_SIGN_SCRIPT}' --name '${CPACK_NSIS_DISPLAY_NAME}' --url '${CPACK_NSIS_URL_INFO_ABOUT}' '%1'` = 0")
endif()
