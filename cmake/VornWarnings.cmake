# Warning-clean with -Wall -Wextra; no CET: the coroutine switch returns
# through addresses a shadow stack would not know.
include(CheckCXXCompilerFlag)
add_compile_options(-Wall -Wextra)
check_cxx_compiler_flag(-fcf-protection=none VORN_HAS_CF_PROTECTION)
if(VORN_HAS_CF_PROTECTION)
  add_compile_options(-fcf-protection=none)
endif()
