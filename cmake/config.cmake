# config.h: the one header for the constants a build fixes (version, service
# address, batch size, application id). Targets that read it link novu_config,
# which also gives the Windows resource compiler its include folder.
set(NOVU_GENERATED_DIR "${PROJECT_BINARY_DIR}/generated")
configure_file("${PROJECT_SOURCE_DIR}/cmake/config.h.in" "${NOVU_GENERATED_DIR}/config.h" @ONLY)
add_library(novu_config INTERFACE)
target_include_directories(novu_config INTERFACE "${NOVU_GENERATED_DIR}")
