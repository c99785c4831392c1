# trel_library(<name> [DEPS libs...] [TEST_DEPS libs...] [EXCLUDE files...])
#
# Builds the static library <name> from every .cpp/.c file of the current folder
# except *_test.cpp and the EXCLUDE list, and, when *_test.cpp files exist, the
# GoogleTest executable <name>_tests whose cases CTest runs one by one.
# Test sources see TREL_TESTDATA (the folder's testdata/) and TREL_BINARY_DIR.
function(trel_library name)
  cmake_parse_arguments(A "" "" "DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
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
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
      PROPERTIES TIMEOUT 300)
  endif()
endfunction()
