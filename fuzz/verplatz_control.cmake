# The batch coding's control-file reader fed with arbitrary control files.
trel_fuzz(verplatz_control ${CMAKE_CURRENT_SOURCE_DIR}/verplatz_control_fuzz.cpp coding_coapi coding_base)
