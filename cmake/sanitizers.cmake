# NOVU_SANITIZE: "" (none), "address" (ASan + UBSan), "thread" (TSan) or
# "fuzzer" (clang: libFuzzer coverage + ASan + UBSan; the fuzz targets link
# libFuzzer's main themselves).
set(NOVU_SANITIZE "" CACHE STRING "Sanitizer build: address, thread or fuzzer")
if(NOVU_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(NOVU_SANITIZE STREQUAL "fuzzer")
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(NOVU_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
