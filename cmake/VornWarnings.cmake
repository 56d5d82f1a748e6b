# Warning-clean with -Wall -Wextra. CI builds with VORN_WERROR=ON, so that a
# warning fails it there; a build elsewhere (another compiler, a newer
# release with new warnings) only warns. No CET: the coroutine switch
# returns through addresses a shadow stack would not know.
include(CheckCXXCompilerFlag)
option(VORN_WERROR "Treat compiler warnings as errors (CI turns it on)" OFF)
add_compile_options(-Wall -Wextra)
if(VORN_WERROR)
  add_compile_options(-Werror)
endif()
check_cxx_compiler_flag(-fcf-protection=none VORN_HAS_CF_PROTECTION)
if(VORN_HAS_CF_PROTECTION)
  add_compile_options(-fcf-protection=none)
endif()
