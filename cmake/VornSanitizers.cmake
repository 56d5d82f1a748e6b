# VORN_SANITIZE: AddressSanitizer and UndefinedBehaviorSanitizer on every
# target (`make sanitize`, which CI runs: the unit tests and the extraction
# end-to-end tests). Any report ends the process with an error.
#
# Stack instrumentation stays off. The coroutine switch copies each body's
# live stack region into its stage object and back (docs/engine.md): stack
# redzones would be copied along and then read as overflows at the new
# place, and use-after-return detection moves frames to a fake stack the
# copies know nothing of. Heap, global and undefined-behaviour checks, and
# the checks on every memcpy of the switch itself, stay on.
option(VORN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VORN_SANITIZE)
  set(VORN_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    list(APPEND VORN_SANITIZE_FLAGS -mllvm -asan-stack=0
         -fsanitize-address-use-after-return=never)
  else()
    list(APPEND VORN_SANITIZE_FLAGS --param=asan-stack=0 --param=asan-use-after-return=0)
  endif()
  add_compile_options(${VORN_SANITIZE_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()
