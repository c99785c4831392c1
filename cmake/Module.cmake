# trel_library(<name> [DEPS libs...] [TEST_DEPS libs...] [EXCLUDE files...]
#              [SUBDIRS folders...] [ISOLATED test cases...])
#
# Builds the static library <name> from every .cpp/.c file of the current folder
# and of the SUBDIRS folders below it (paths relative to the current folder)
# except *_test.cpp and the EXCLUDE list, and, when *_test.cpp files exist, the
# GoogleTest executable <name>_tests whose cases CTest runs one by one.
# Test sources see TREL_TESTDATA (the current folder's testdata/) and
# TREL_BINARY_DIR.
# ISOLATED names the cases (Suite.Case) that use a host-wide resource; they run
# through cmake/run_isolated.sh (see trel_isolated_tests).

# Whether this host lets a test run in namespaces of its own; without them the
# isolated tests are serialised.
execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_isolated.sh --probe
                RESULT_VARIABLE trel_namespace_probe OUTPUT_QUIET ERROR_QUIET)
if(trel_namespace_probe EQUAL 0)
  set(TREL_TEST_NAMESPACES ON)
else()
  set(TREL_TEST_NAMESPACES OFF)
  message(STATUS "No namespaces for isolated tests: they run one at a time")
endif()
set(TREL_RUN_ISOLATED ${CMAKE_CURRENT_LIST_DIR}/run_isolated.sh)

# Every test's timeout. The suite runs under the sanitizers, with many tests at
# once and often beside other builds: a test that takes seconds alone takes
# minutes on a machine loaded four or five times over. A test must pass well
# within a third of this under `ctest -j16` on 8 busy cores; one that cannot
# is made cheaper or given its own timeout.
set(TREL_TEST_TIMEOUT 900)

# trel_isolated_tests(<test executable> <Suite.Case>...)
#
# Registers each case as a CTest test of the same name that runs the executable
# for that case alone inside run_isolated.sh: its own network, IPC and mount
# namespaces where the host allows them, else under a host-wide lock file and
# the CTest resource lock trel_hostwide. A name that matches no case fails.
function(trel_isolated_tests target)
  foreach(case ${ARGN})
    add_test(NAME ${case} COMMAND ${TREL_RUN_ISOLATED} $<TARGET_FILE:${target}> --gtest_filter=${case})
    set_tests_properties(${case} PROPERTIES TIMEOUT ${TREL_TEST_TIMEOUT} LABELS isolated
                         FAIL_REGULAR_EXPRESSION "Running 0 tests")
    if(NOT TREL_TEST_NAMESPACES)
      set_tests_properties(${case} PROPERTIES RESOURCE_LOCK trel_hostwide)
    endif()
  endforeach()
endfunction()

function(trel_library name)
  cmake_parse_arguments(A "" "" "DEPS;TEST_DEPS;EXCLUDE;SUBDIRS;ISOLATED" ${ARGN})
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(sub ${A_SUBDIRS})
    list(APPEND dirs ${CMAKE_CURRENT_SOURCE_DIR}/${sub})
  endforeach()
  set(srcs)
  set(tests)
  foreach(d ${dirs})
    file(GLOB dir_srcs CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    file(GLOB dir_tests CONFIGURE_DEPENDS ${d}/*_test.cpp)
    list(APPEND srcs ${dir_srcs})
    list(APPEND tests ${dir_tests})
  endforeach()
  foreach(f ${tests} ${A_EXCLUDE})
    get_filename_component(abs ${f} ABSOLUTE)
    list(REMOVE_ITEM srcs ${abs})
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads)
  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${A_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      TREL_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata"
      TREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
    set(discovered)
    if(A_ISOLATED)
      list(JOIN A_ISOLATED ":" isolated)
      set(discovered TEST_FILTER "-${isolated}")
    endif()
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
      ${discovered} PROPERTIES TIMEOUT ${TREL_TEST_TIMEOUT})
    trel_isolated_tests(${name}_tests ${A_ISOLATED})
  endif()
endfunction()
