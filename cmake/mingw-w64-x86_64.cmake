# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads
# variant, which std::thread needs).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_novu_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_novu_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_novu_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_novu_mingw}-windres)

# Libraries built by scripts/build-windows-deps.sh (and Qt by
# scripts/build-windows-qt.sh) live under NOVU_WINDOWS_DEPS; the mingw sysroot
# gives zlib.
set(NOVU_WINDOWS_DEPS "" CACHE PATH "Prefix holding the Windows builds of the third-party libraries")
set(CMAKE_FIND_ROOT_PATH /usr/${_novu_mingw})
if(NOVU_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${NOVU_WINDOWS_DEPS})
  list(APPEND CMAKE_PREFIX_PATH ${NOVU_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
