# Run on the build machine before the Windows platform test: a directory
# link there shows to the Windows program as a reparse point, as a
# junction would on Windows, and the program itself cannot make one.
#   cmake -DFIXTURE=<dir> -P make_link_fixture.cmake
file(REMOVE_RECURSE "${FIXTURE}")
file(MAKE_DIRECTORY "${FIXTURE}/target")
file(WRITE "${FIXTURE}/target/inside" "")
file(CREATE_LINK target "${FIXTURE}/link" SYMBOLIC)
# What a Windows program meets only through a Linux host: a FIFO and a
# link to a device where a file could stand, and a regular file.
file(WRITE "${FIXTURE}/file" "12345")
execute_process(COMMAND mkfifo "${FIXTURE}/fifo" RESULT_VARIABLE fifo_made)
if(NOT fifo_made EQUAL 0)
  message(FATAL_ERROR "mkfifo ${FIXTURE}/fifo failed")
endif()
file(CREATE_LINK /dev/zero "${FIXTURE}/zero" SYMBOLIC)
