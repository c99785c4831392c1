# immotool's ECU parameter file reader fed with arbitrary files.
trel_fuzz(ews_param ${CMAKE_CURRENT_SOURCE_DIR}/ews_param_fuzz.cpp immotool coding_base)
