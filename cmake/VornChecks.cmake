# VORN_CHECKS: the program's own rules checked at run time (VORN_CHECK and
# the ownership token of platform/checks.h). On in the sanitizer builds and
# the fuzz build, where a broken rule should stop the run where it breaks;
# off elsewhere (`make`, `make test`, the packages), where the checks
# compile to nothing. Defined for every target, so that every file sees the
# same Owner.
option(VORN_CHECKS "Check the program's own rules at run time (platform/checks.h)" OFF)
if(VORN_SANITIZE OR VORN_TSAN OR VORN_FUZZ)
  set(VORN_CHECKS ON)
endif()
if(VORN_CHECKS)
  add_compile_definitions(VORN_CHECKS=1)
endif()
