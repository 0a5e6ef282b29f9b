# Warnings for our own targets only; third-party headers come in as SYSTEM.
add_library(novu_warnings INTERFACE)
if(MSVC)
  target_compile_options(novu_warnings INTERFACE /W4 /WX /utf-8)
else()
  target_compile_options(novu_warnings INTERFACE -Wall -Wextra -Werror)
endif()
