# Configures this source tree the way a user builds it (no tests, benchmarks or
# stand-in service) and fails if that reaches for a package only developers need.
# cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -P check-user-build.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}" -G "${GENERATOR}"
    -DCMAKE_BUILD_TYPE=Release
    -DNOVU_BUILD_TESTS=OFF -DNOVU_BUILD_BENCH=OFF -DNOVU_BUILD_DEV_SERVER=OFF
    -DNOVU_SERVER=https://dorvel.example
    # A REQUIRED find_package of any of these now stops the configure.
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "a user's configure failed:\n${out}")
endif()
# cpp-httplib comes through pkg-config, which expat's lookup needs too, so
# look for its traces in the cache instead.
file(STRINGS "${WORK_DIR}/CMakeCache.txt" httplib REGEX "HTTPLIB")
if(httplib)
  message(FATAL_ERROR "a user's configure looked for cpp-httplib: ${httplib}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "a user's configure needs no developer-only package")
