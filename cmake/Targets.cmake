include(GoogleTest)

# Every test program, and what they start, so that a build of the tests alone can run them all.
add_custom_target(tests)

# vorlen_library(<name> [EXCLUDE <regex>])
#
# Makes `vorlen_<name>` from every source below the current folder, and `<name>_tests` from the
# `*_test.cpp` files among them, so adding a file needs no change to the build.
function(vorlen_library name)
  cmake_parse_arguments(arg "" "EXCLUDE" "" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *.cpp)
  set(tests ${sources})
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  if(arg_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX ${arg_EXCLUDE})
  endif()

  add_library(vorlen_${name} STATIC ${sources})
  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE vorlen_${name} vorlen_testing GTest::gmock)
    # Tests spend their time in the code under test; optimising them only slows the build.
    target_compile_options(${name}_tests PRIVATE -O0)
    add_dependencies(tests ${name}_tests)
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
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 600 ${environment})
  endif()
endfunction()
