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

# VORN_TSAN: ThreadSanitizer on every target (`make tsan`, which CI runs:
# the unit tests and the end-to-end suites of the threaded paths). clang
# only. The coroutine switch stays out of it and gives each body a TSan
# fiber of its own (coro/tsan_fibers.h); libzstd, the system's, is not
# instrumented, which is sound: its threads synchronize through pthreads,
# whose calls TSan sees from any library, and they touch only libzstd's own
# buffers (the caller's are copied on the calling thread).
option(VORN_TSAN "Build with ThreadSanitizer (clang)" OFF)
if(VORN_TSAN)
  if(VORN_SANITIZE)
    message(FATAL_ERROR "VORN_TSAN and VORN_SANITIZE are separate builds")
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VORN_TSAN needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
