# novu_windows_resources(<target> [RC <file.rc>]): on Windows, gives the
# program the application manifest of dist/windows (one RT_MANIFEST number 1)
# and its own resource script (icon, version block). MSVC's linker writes a
# manifest of its own and merges dorvel.manifest into it; the other
# toolchains compile it in through dist/windows/manifest.rc. Nothing else
# may add a manifest: Windows reads only number 1, and a second one with that
# number fails the link or, in another language, is silently ignored.
function(novu_windows_resources target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(R "" "RC" "" ${ARGN})
  if(MSVC)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/dist/windows/dorvel.manifest)
  else()
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/dist/windows/manifest.rc)
  endif()
  if(R_RC)
    target_sources(${target} PRIVATE ${R_RC})
  endif()
endfunction()
