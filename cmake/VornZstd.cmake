# libzstd: pkg-config on Linux; on the Windows cross build the static library
# that scripts/build-zstd-windows.sh installs (the toolchain file points
# find_path/find_library at it).
if(WIN32)
  find_path(VORN_ZSTD_INCLUDE_DIR zstd.h REQUIRED)
  find_library(VORN_ZSTD_LIBRARY NAMES libzstd.a zstd REQUIRED)
  add_library(vorn_zstd INTERFACE)
  target_include_directories(vorn_zstd INTERFACE ${VORN_ZSTD_INCLUDE_DIR})
  target_link_libraries(vorn_zstd INTERFACE ${VORN_ZSTD_LIBRARY})
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
  add_library(vorn_zstd INTERFACE)
  target_link_libraries(vorn_zstd INTERFACE PkgConfig::ZSTD)
endif()
# The advanced compression parameters live behind this macro.
target_compile_definitions(vorn_zstd INTERFACE ZSTD_STATIC_LINKING_ONLY)
