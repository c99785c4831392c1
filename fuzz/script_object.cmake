# Object files of compiled coding scripts (seeds: the compile corpus) loaded and,
# when they load clean, their start entry run for a capped number of steps.
trel_fuzz(script_object ${CMAKE_CURRENT_SOURCE_DIR}/script_object_fuzz.cpp coding_script)
