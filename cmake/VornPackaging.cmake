# What `cmake --install` puts where, and the packages CPack makes from it:
# a Debian package (make deb, in its own build directory) and a zip from
# the Windows build (make windows-zip). Only the programs and their
# documents are installed; test programs and benchmarks never are.
include(GNUInstallDirs)

set(VORN_PROGRAMS vorn)
if(TARGET vorn-list)
  list(APPEND VORN_PROGRAMS vorn-list)
endif()

# Every install rule is in this component. An install of one component
# writes its own install_manifest_vorn.txt, so the packages and the tests
# install it by name and leave install_manifest.txt to `make install`
# (a plain `cmake --install`), which `make uninstall` undoes.
set(VORN_COMPONENT vorn)

# Directories made by the install get 0755 whatever the umask, as a package
# needs them.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(VORN_DOCUMENTS ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/format.md
    ${CMAKE_SOURCE_DIR}/LICENSE)

if(WIN32)
  # The zip unpacks to one folder with the programs and the texts; manual
  # pages and bash completion have no reader there.
  install(TARGETS ${VORN_PROGRAMS} RUNTIME DESTINATION . COMPONENT ${VORN_COMPONENT})
  install(FILES ${VORN_DOCUMENTS} DESTINATION . COMPONENT ${VORN_COMPONENT})
else()
  set(VORN_COMPLETIONS_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  # First of all rules: what `make uninstall` needs besides the manifest
  # (which lists the files without DESTDIR), in install_record.txt beside
  # it: the install's DESTDIR and prefix on the first two lines, then the
  # directories the install is about to put files in that do not exist
  # yet, and those of their parents, so that it removes those directories
  # and no others.
  set(destinations ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DOCDIR}
      ${VORN_COMPLETIONS_DIR})
  install(CODE "
    set(vorn_record \"DESTDIR=\$ENV{DESTDIR}\nPREFIX=\${CMAKE_INSTALL_PREFIX}\")
    set(vorn_made \"\")
    foreach(dir ${destinations})
      if(NOT IS_ABSOLUTE \"\${dir}\")
        set(dir \"\${CMAKE_INSTALL_PREFIX}/\${dir}\")
      endif()
      get_filename_component(dir \"\$ENV{DESTDIR}\${dir}\" ABSOLUTE)
      # (Install scripts run without the project's policies: no IN_LIST.)
      list(FIND vorn_made \"\${dir}\" vorn_seen)
      while(vorn_seen EQUAL -1 AND NOT EXISTS \"\${dir}\")
        list(APPEND vorn_made \"\${dir}\")
        string(APPEND vorn_record \"\n\${dir}\")
        get_filename_component(dir \"\${dir}\" DIRECTORY)
        list(FIND vorn_made \"\${dir}\" vorn_seen)
      endwhile()
    endforeach()
    if(CMAKE_INSTALL_COMPONENT)
      set(vorn_name install_record_\${CMAKE_INSTALL_COMPONENT}.txt)
    else()
      set(vorn_name install_record.txt)
    endif()
    file(WRITE \"${CMAKE_BINARY_DIR}/\${vorn_name}\" \"\${vorn_record}\\n\")
    " COMPONENT ${VORN_COMPONENT})

  install(TARGETS ${VORN_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT ${VORN_COMPONENT})
  foreach(program ${VORN_PROGRAMS})
    install(FILES ${CMAKE_SOURCE_DIR}/docs/man/${program}.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${VORN_COMPONENT})
    # One file completes both programs; bash-completion's loader looks for
    # it under the name of the command being completed.
    install(FILES ${CMAKE_SOURCE_DIR}/completion/vorn.bash DESTINATION ${VORN_COMPLETIONS_DIR}
            RENAME ${program} COMPONENT ${VORN_COMPONENT})
  endforeach()
  install(FILES ${VORN_DOCUMENTS} DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT ${VORN_COMPONENT})
endif()

# A package is made from what is already built: the project's own make
# targets build first, and CPack's install step must not start a build of
# its own (the 32-bit check is rebuilt on every build, and the package test
# runs while other tests use the build).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
# The packages hold the one component, so that making one never rewrites
# the build's install_manifest.txt.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};${VORN_COMPONENT};/")

set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VENDOR "The vorn developers")
# The project's maintainers, as their commits name them (a "Name <address>"
# field, as Debian's control files need).
set(CPACK_PACKAGE_CONTACT
    "The vorn developers <maintainers@users.noreply.c-seed-6b44b22e.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "file archiver for directory trees, stored or as one solid zstd stream")
set(CPACK_PACKAGE_DESCRIPTION
    "vorn packs a directory tree into one archive, stored or compressed as one
solid zstd stream, written and read strictly front to back, so archives
pass through pipes. vorn-list shows what an archive holds and checks that
it is intact, without writing anything.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
# Packaged programs carry no symbols (the Windows ones would otherwise
# bring the static C++ library's debug sections).
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vorn-${PROJECT_VERSION}-windows-x86)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  # vorn_VERSION_ARCH.deb
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends (libzstd1, libstdc++6, ...) as dpkg-shlibdeps finds it in the
  # programs, with the versions this build needs.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Debian's layout of the documents (gzipped pages and changelog, the
  # copyright file) is made on the staged tree; see VornDebianLayout.cmake.
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/VornDebianLayout.cmake)
  set(CPACK_VORN_CHANGELOG ${CMAKE_SOURCE_DIR}/packaging/debian/changelog)
  set(CPACK_VORN_STRIP ${CMAKE_STRIP})
endif()

include(CPack)
