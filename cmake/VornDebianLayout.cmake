# Run by CPack on the staged install tree before it makes the Debian
# package: the manual pages gzipped (gzip -9n, no name or time in the
# header, as Debian's tools make them) and the licence also as the
# package's copyright file. A plain `cmake --install` keeps both as they are.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

find_program(VORN_GZIP gzip)
if(NOT VORN_GZIP)
  message(FATAL_ERROR "gzip is needed to pack the manual pages")
endif()

file(GLOB_RECURSE staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(pages ${staged})
list(FILTER pages INCLUDE REGEX "/man/man[1-9]/[^/]+\\.[1-9]$")
if(NOT pages)
  message(FATAL_ERROR "no manual pages under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(page ${pages})
  execute_process(COMMAND ${VORN_GZIP} -9nf ${page} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${page}: ${failed}")
  endif()
endforeach()

set(licences ${staged})
list(FILTER licences INCLUDE REGEX "/doc/vorn/LICENSE$")
foreach(licence ${licences})
  get_filename_component(dir ${licence} DIRECTORY)
  file(READ ${licence} text)
  file(WRITE ${dir}/copyright "${text}")
  file(CHMOD ${dir}/copyright PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
