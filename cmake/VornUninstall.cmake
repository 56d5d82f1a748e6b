# `make uninstall`: undoes the `make install` that wrote the build's
# install manifest. Run as
#   cmake -DVORN_MANIFEST=build/install_manifest.txt -DVORN_PREFIX=PREFIX
#         -DVORN_DESTDIR=DESTDIR -P VornUninstall.cmake
# The manifest lists the installed files without DESTDIR; install_record.txt
# beside it (written by the install, see VornPackaging.cmake) holds that
# install's DESTDIR and prefix and the directories it made. Only the install with this
# PREFIX and DESTDIR is undone: its files are removed, then the directories
# it made that are empty now, deepest first; a directory that holds
# anything else stays. Both records go once everything they list is gone.
if(NOT VORN_MANIFEST OR NOT VORN_PREFIX)
  message(FATAL_ERROR "usage: cmake -DVORN_MANIFEST=FILE -DVORN_PREFIX=DIR [-DVORN_DESTDIR=DIR] "
                      "-P ${CMAKE_CURRENT_LIST_FILE}")
endif()
get_filename_component(manifest_dir "${VORN_MANIFEST}" DIRECTORY)
get_filename_component(manifest_name "${VORN_MANIFEST}" NAME)
string(REPLACE "install_manifest" "install_record" record_name "${manifest_name}")
set(record "${manifest_dir}/${record_name}")
if(NOT EXISTS "${VORN_MANIFEST}" OR NOT EXISTS "${record}")
  message(FATAL_ERROR "${VORN_MANIFEST} or ${record_name} beside it does not exist: nothing was "
                      "installed from this build (or it was uninstalled already)")
endif()

# Paths compared without trailing slashes and with "//" and "." folded,
# as the install made them.
function(vorn_normal_path variable path)
  if(NOT path STREQUAL "")
    get_filename_component(path "${path}/" ABSOLUTE)
  endif()
  string(REGEX REPLACE "/+$" "" path "${path}")
  set(${variable} "${path}" PARENT_SCOPE)
endfunction()

file(STRINGS "${record}" made)
list(POP_FRONT made destdir_line prefix_line)
string(REGEX REPLACE "^DESTDIR=" "" recorded_destdir "${destdir_line}")
string(REGEX REPLACE "^PREFIX=" "" recorded_prefix "${prefix_line}")
set(mismatch "give make uninstall the PREFIX and DESTDIR of that install")
foreach(name DESTDIR PREFIX)
  vorn_normal_path(given "${VORN_${name}}")
  string(TOLOWER ${name} lower)
  vorn_normal_path(${lower} "${recorded_${lower}}")
  if(NOT given STREQUAL "${${lower}}")
    message(FATAL_ERROR "the install recorded in ${VORN_MANIFEST} has ${name} "
                        "\"${recorded_${lower}}\", not \"${VORN_${name}}\": ${mismatch}")
  endif()
endforeach()

file(STRINGS "${VORN_MANIFEST}" listed)
set(files "")
foreach(file IN LISTS listed)
  list(APPEND files "${destdir}${file}")
endforeach()

set(kept 0)
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}" OR (EXISTS "${file}" AND NOT IS_DIRECTORY "${file}"))
    message(STATUS "Removing: ${file}")
    file(REMOVE "${file}")
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
      message(WARNING "cannot remove ${file}")
      set(kept 1)
    endif()
  elseif(EXISTS "${file}")
    message(STATUS "Left alone, a directory now: ${file}")
  else()
    message(STATUS "Gone already: ${file}")
  endif()
endforeach()

# Deepest first: a longer path is never a parent of a shorter one.
set(by_depth "")
foreach(dir IN LISTS made)
  string(LENGTH "${dir}" length)
  math(EXPR key "100000 - ${length}")
  list(APPEND by_depth "${key}|${dir}")
endforeach()
list(SORT by_depth)
foreach(entry IN LISTS by_depth)
  string(REGEX REPLACE "^[0-9]+\\|" "" dir "${entry}")
  if(IS_DIRECTORY "${dir}" AND NOT IS_SYMLINK "${dir}")
    # rmdir removes only an empty directory.
    execute_process(COMMAND rmdir -- "${dir}" RESULT_VARIABLE failed ERROR_QUIET)
    if(failed)
      message(STATUS "Left alone, it holds other files: ${dir}")
    else()
      message(STATUS "Removing: ${dir}/")
    endif()
  endif()
endforeach()

if(NOT kept)
  file(REMOVE "${VORN_MANIFEST}" "${record}")
endif()
