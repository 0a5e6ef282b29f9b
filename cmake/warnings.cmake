# Warnings for our own targets only; third-party headers come in as SYSTEM.
# -Werror is for the developers' and CI's presets: a user's compiler, newer or
# older than ours, may warn where ours does not, and that must not stop a build.
add_library(novu_warnings INTERFACE)
if(MSVC)
  target_compile_options(novu_warnings INTERFACE /W4 /utf-8 $<$<BOOL:${NOVU_WERROR}>:/WX>)
else()
  target_compile_options(novu_warnings INTERFACE -Wall -Wextra -Wpedantic $<$<BOOL:${NOVU_WERROR}>:-Werror>)
endif()
