include(GoogleTest)

# Every test program, and what they start, so that a build of the tests alone can run them all.
add_custom_target(tests)

# vorlen_library(<name> [EXCLUDE <regex>])
#
# Makes `vorlen_<name>` from every source below the current folder, and `<name>_tests` from the
# `*_test.cpp` files among them (`<name>_wipe_tests` from the `*_wipe_test.cpp` ones), so adding a
# file needs no change to the build.
function(vorlen_library name)
  cmake_parse_arguments(arg "" "EXCLUDE" "" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *.cpp)
  set(tests ${sources})
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  if(arg_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX ${arg_EXCLUDE})
  endif()

  # The tests that look for secrets in freed memory replace the allocator, so they are a program
  # of their own, and the sanitizers keep their checks of `new` and `delete` in all the others.
  set(wipe_tests ${tests})
  list(FILTER wipe_tests INCLUDE REGEX "_wipe_test\\.cpp$")
  list(FILTER tests EXCLUDE REGEX "_wipe_test\\.cpp$")

  add_library(vorlen_${name} STATIC ${sources})
  if(wipe_tests)
    vorlen_test_program(${name}_wipe_tests ${name} vorlen_testing_wipes ${wipe_tests})
  endif()
  if(tests)
    vorlen_test_program(${name}_tests ${name} vorlen_testing ${tests})
  endif()
endfunction()

# vorlen_test_program(<program> <library name> <testing library> <sources>...)
function(vorlen_test_program program name testing)
  add_executable(${program} ${ARGN})
  target_link_libraries(${program} PRIVATE vorlen_${name} ${testing} GTest::gmock)
  # Tests spend their time in the code under test; optimising them only slows the build.
  target_compile_options(${program} PRIVATE -O0)
  add_dependencies(tests ${program})
  set(environment "")
  if(VORLEN_SANITIZE MATCHES "thread")
    # A race ends the test, and the driver that it started, unless tsan.supp explains it.
    set(environment ENVIRONMENT
        "TSAN_OPTIONS=halt_on_error=1 suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp")
  elseif(VORLEN_SANITIZE MATCHES "undefined")
    # Undefined behaviour ends the test, and the driver that it started, as an address fault does;
    # built without recovery it would anyway, and this says so and shows where it was reached.
    set(environment ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1 print_stacktrace=1")
  endif()
  gtest_discover_tests(${program} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 600 ${environment})
endfunction()
