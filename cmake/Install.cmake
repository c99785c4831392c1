# Installation: `cmake --install <build> --prefix <dir>` lays out
#
#     bin/                codesrv, progbld, progrun, immotool, flashsrv, installer
#     lib/                libzanb.so.<version> (with its SONAME and link name),
#                         the simulated runtime libapi32.so, the flashing
#                         library's stand-in libcindrel.so
#     lib/pkgconfig/      zanb.pc, for outside programs of the exported API
#     include/            zanb.h
#
# (bin, lib and include as GNUInstallDirs names them.) The programs and
# libraries find the libraries through RUNPATHs relative to $ORIGIN, and zanb.pc
# names its paths relative to its own folder, so the tree can be moved as a
# whole. Outside programs find libzanb.so by the usual means of the loader (a
# system library folder, their own RUNPATH or LD_LIBRARY_PATH); a real
# diagnostic runtime replaces libapi32.so through LD_LIBRARY_PATH.
#
# Included by the top-level CMakeLists.txt after every folder, since it names
# targets of several folders.
include(GNUInstallDirs)

set(trel_installed_programs codesrv progbld_exe progrun_bin immotool_exe flashsrv_server installer_program)
set(trel_installed_libraries zanb api32 cindrel)
foreach(target ${trel_installed_programs} ${trel_installed_libraries})
  if(NOT TARGET ${target})
    message(FATAL_ERROR "cmake/Install.cmake: no target ${target} to install")
  endif()
endforeach()

file(RELATIVE_PATH trel_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(${trel_installed_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/${trel_bin_to_lib}")
set_target_properties(${trel_installed_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS ${trel_installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${trel_installed_libraries} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/api/zanb.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(zanb_pc_dir ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH zanb_pc_to_prefix ${zanb_pc_dir} ${CMAKE_INSTALL_PREFIX})
file(RELATIVE_PATH zanb_pc_to_libdir ${zanb_pc_dir} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH zanb_pc_to_includedir ${zanb_pc_dir} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
foreach(var zanb_pc_to_prefix zanb_pc_to_libdir zanb_pc_to_includedir)
  string(REGEX REPLACE "/$" "" ${var} "${${var}}")  # "../../" for a parent folder
endforeach()
get_target_property(zanb_version zanb VERSION)
configure_file(${PROJECT_SOURCE_DIR}/api/zanb.pc.in ${PROJECT_BINARY_DIR}/zanb.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zanb.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The installed tree as an outside developer uses it: installed into a
# temporary prefix, moved, a C program built against it with pkg-config and
# run. A sanitized build's libraries need the sanitizer runtimes loaded first,
# so there the program is built with the same sanitizers; otherwise with
# exactly `cc client.c $(pkg-config --cflags --libs zanb)`. (Fuzz builds leave
# the sanitizer runtimes out of libzanb.so; there is nothing to check.)
if(NOT TREL_FUZZ)
  if(TREL_SANITIZE)
    set(trel_client_cc ${CMAKE_C_COMPILER} -fsanitize=address,undefined)
  else()
    set(trel_client_cc cc)
  endif()
  add_test(NAME Install.OutsideProgramBuildsAgainstTheMovedTree
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/install_test.sh ${PROJECT_BINARY_DIR} ${CMAKE_INSTALL_LIBDIR}
                   ${PROJECT_SOURCE_DIR}/api/testdata/zanb_client.c ${trel_client_cc})
  set_tests_properties(Install.OutsideProgramBuildsAgainstTheMovedTree PROPERTIES
    TIMEOUT ${TREL_TEST_TIMEOUT} ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
endif()
