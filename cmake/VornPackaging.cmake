# What `cmake --install` puts where, and the packages CPack makes from it:
# a Debian package from the Linux build (make deb) and a zip from the
# Windows build (make windows-zip). Only the programs and their documents
# are installed; test programs and benchmarks never are.
include(GNUInstallDirs)

set(VORN_PROGRAMS vorn)
if(TARGET vorn-list)
  list(APPEND VORN_PROGRAMS vorn-list)
endif()

# Directories made by the install get 0755 whatever the umask, as a package
# needs them.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # The zip unpacks to one folder with the programs and the two texts;
  # manual pages have no reader there.
  install(TARGETS ${VORN_PROGRAMS} RUNTIME DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION .)
else()
  install(TARGETS ${VORN_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  foreach(program ${VORN_PROGRAMS})
    install(FILES ${CMAKE_SOURCE_DIR}/docs/man/${program}.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# A package is made from what is already built: the project's own make
# targets build first, and CPack's install step must not start a build of
# its own (the 32-bit check is rebuilt on every build, and the package test
# runs while other tests use the build).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VENDOR "The vorn developers")
set(CPACK_PACKAGE_CONTACT "The vorn developers")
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
  # Gzipped manual pages and the copyright file, as Debian keeps them.
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/VornDebianLayout.cmake)
endif()

include(CPack)
