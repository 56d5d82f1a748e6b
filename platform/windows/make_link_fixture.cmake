# Run on the build machine before the Windows platform test: a directory
# link there shows to the Windows program as a reparse point, as a
# junction would on Windows, and the program itself cannot make one.
#   cmake -DFIXTURE=<dir> -P make_link_fixture.cmake
file(REMOVE_RECURSE "${FIXTURE}")
file(MAKE_DIRECTORY "${FIXTURE}/target")
file(WRITE "${FIXTURE}/target/inside" "")
file(CREATE_LINK target "${FIXTURE}/link" SYMBOLIC)
