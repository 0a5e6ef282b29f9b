# The Windows artefact, included by cmake/packaging.cmake:
# `cmake --build --preset windows --target package` gives a zip whose bin/
# holds dorvel-cli.exe, linked statically (C++ runtime, winpthread, libcurl,
# expat, zlib), so it runs on a Windows machine without installing anything.
# With the window (preset windows-gui) the zip also holds dorvel-uploader.exe,
# Qt's three DLLs, the windows platform plugin, the Windows style, Qt's
# Spanish texts and the mingw-w64 runtime DLLs that Qt's DLLs and the
# programs share.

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

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "NOVU-Dorvel-${PROJECT_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
