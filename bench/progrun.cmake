# progrun: its start, a telegram instruction beside the simulated runtime's own
# cost for the same job, and a plain buffer instruction, each pair interleaved.
trel_bench(progrun_bench ${CMAKE_CURRENT_SOURCE_DIR}/progrun_bench.cpp progrun tooltest)
add_dependencies(progrun_bench progrun_bin tooltest_child)
target_compile_definitions(progrun_bench PRIVATE TREL_PROGRUN="$<TARGET_FILE:progrun_bin>"
                                                 TREL_TOOLTEST_CHILD="$<TARGET_FILE:tooltest_child>")
