# Run by CPack on the staged install tree before it makes the Debian
# package, to give it Debian's layout:
# - the manual pages gzipped (gzip -9n: no name or time in the header, as
#   Debian's tools make them);
# - the programs without the .comment and .note sections, as dh_strip
#   leaves them;
# - in the documents, the licence as the machine-readable copyright file
#   (packaging/debian/copyright.in, filled from LICENSE) in place of LICENSE,
#   and the changelog (packaging/debian/changelog), gzipped, whose latest
#   entry must be this version.
# A plain `cmake --install` keeps everything as it is.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

find_program(VORN_GZIP gzip)
if(NOT VORN_GZIP)
  message(FATAL_ERROR "gzip is needed to pack the manual pages")
endif()

function(vorn_gzip file)
  execute_process(COMMAND ${VORN_GZIP} -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file}: ${failed}")
  endif()
endfunction()

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
file(GLOB_RECURSE staged "${root}/*")

set(pages ${staged})
list(FILTER pages INCLUDE REGEX "/man/man[1-9]/[^/]+\\.[1-9]$")
if(NOT pages)
  message(FATAL_ERROR "no manual pages under ${root}")
endif()
foreach(page ${pages})
  vorn_gzip(${page})
endforeach()

set(programs ${staged})
list(FILTER programs INCLUDE REGEX "/bin/[^/]+$")
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_VORN_STRIP} --remove-section=.comment --remove-section=.note
                          ${program} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip ${program}: ${failed}")
  endif()
endforeach()

set(licence ${staged})
list(FILTER licence INCLUDE REGEX "/doc/vorn/LICENSE$")
if(NOT licence)
  message(FATAL_ERROR "no LICENSE under ${root}")
endif()
get_filename_component(doc ${licence} DIRECTORY)

# LICENSE: the title, "Copyright (c) YEAR HOLDER", then the licence text,
# which the copyright file holds as a field: each line indented by one
# space, an empty line as " .".
file(READ ${licence} text)
if(NOT text MATCHES "Copyright \\(c\\) ([^\n]+)\n+(.*[^\n])\n*$")
  message(FATAL_ERROR "${licence} has no \"Copyright (c) ...\" line followed by the licence")
endif()
set(vorn_copyright "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n\n+" "\n.\n" vorn_license_text "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " vorn_license_text " ${vorn_license_text}")
get_filename_component(packaging ${CPACK_VORN_CHANGELOG} DIRECTORY)
configure_file(${packaging}/copyright.in ${doc}/copyright @ONLY)
file(REMOVE ${licence})

# The first line of the changelog is "vorn (VERSION) DISTRIBUTION; ...".
file(STRINGS ${CPACK_VORN_CHANGELOG} top LIMIT_COUNT 1)
if(NOT top MATCHES "^vorn \\(([^)]+)\\) ")
  message(FATAL_ERROR "${CPACK_VORN_CHANGELOG} does not start with an entry \"vorn (VERSION) ...\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "the latest entry of ${CPACK_VORN_CHANGELOG} is for ${CMAKE_MATCH_1}, "
                      "the package is ${CPACK_PACKAGE_VERSION}: add an entry for it")
endif()
# A native package (its version has no Debian revision) keeps its one
# changelog as changelog.gz.
configure_file(${CPACK_VORN_CHANGELOG} ${doc}/changelog COPYONLY)
vorn_gzip(${doc}/changelog)

foreach(file copyright changelog.gz)
  file(CHMOD ${doc}/${file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
