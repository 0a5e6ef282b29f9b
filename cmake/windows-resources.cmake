# novu_windows_resources(<target> [RC <file.rc>]): on Windows, gives the
# program the application manifest of dist/windows (one RT_MANIFEST number 1)
# and its own resource script (icon, version block). MSVC's linker writes a
# manifest of its own and merges dorvel.manifest into it; the other
# toolchains compile it in through dist/windows/manifest.rc. Nothing else
# may add a manifest: Windows reads only number 1, and a second one with that
# number either fails the link or, in another language, may be the one
# Windows reads (scripts/check-windows-resources.py refuses it).
function(novu_windows_resources target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(R "" "RC" "" ${ARGN})
  if(MSVC)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/dist/windows/dorvel.manifest)
  else()
    # The resource compiler names no dependencies of its own: an edited
    # manifest must still be compiled in again.
    set_source_files_properties(${PROJECT_SOURCE_DIR}/dist/windows/manifest.rc PROPERTIES
      OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/dist/windows/dorvel.manifest)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/dist/windows/manifest.rc)
  endif()
  if(R_RC)
    target_sources(${target} PRIVATE ${R_RC})
  endif()
endfunction()
