# The 32-bit switch is built and tested natively as an i386 Linux program,
# so it cannot rot while only the Windows build uses it.
if(VORN_I386_CHECK AND VORN_TESTS AND CMAKE_SYSTEM_NAME STREQUAL "Linux"
   AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -m32)
  set(CMAKE_REQUIRED_LINK_OPTIONS -m32)
  check_cxx_source_compiles("int main() { return 0; }" VORN_CAN_BUILD_I386)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(VORN_CAN_BUILD_I386)
    include(ExternalProject)
    set(VORN_I386_DIR ${CMAKE_BINARY_DIR}/i386)
    ExternalProject_Add(vorn_i386
      SOURCE_DIR ${CMAKE_SOURCE_DIR}
      BINARY_DIR ${VORN_I386_DIR}
      CMAKE_ARGS -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
                 -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_C_FLAGS=-m32 -DCMAKE_EXE_LINKER_FLAGS=-m32
                 -DVORN_ENGINE_ONLY=ON -DVORN_GTEST_FROM_SOURCE=ON -DVORN_WERROR=${VORN_WERROR}
      BUILD_ALWAYS ON
      INSTALL_COMMAND "")
    add_test(NAME engine_i386
             COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${VORN_I386_DIR} --output-on-failure)
  else()
    message(STATUS "no -m32 toolchain: the i386 engine check is skipped")
  endif()
endif()
