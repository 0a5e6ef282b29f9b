# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads
# variant, which std::thread needs).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_novu_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_novu_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_novu_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_novu_mingw}-windres)

# Libraries built by scripts/build-windows-deps.sh live under
# NOVU_WINDOWS_DEPS, Qt built by scripts/build-windows-qt.sh under
# NOVU_WINDOWS_QT; the mingw sysroot gives zlib.
set(NOVU_WINDOWS_DEPS "" CACHE PATH "Prefix holding the Windows builds of the third-party libraries")
set(CMAKE_FIND_ROOT_PATH /usr/${_novu_mingw})
set(NOVU_WINDOWS_QT "" CACHE PATH "Prefix holding Qt for Windows (scripts/build-windows-qt.sh)")
foreach(_novu_prefix IN ITEMS ${NOVU_WINDOWS_DEPS} ${NOVU_WINDOWS_QT})
  list(PREPEND CMAKE_FIND_ROOT_PATH ${_novu_prefix})
  list(APPEND CMAKE_PREFIX_PATH ${_novu_prefix})
endforeach()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
