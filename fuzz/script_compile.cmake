# Coding-script sources of arbitrary bytes compiled into the program object and,
# when they compile clean, run for a capped number of steps.
trel_fuzz(script_compile ${CMAKE_CURRENT_SOURCE_DIR}/script_compile_fuzz.cpp coding_script)
