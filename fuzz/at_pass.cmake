# The two passes over the assignment table fed with arbitrary records behind a
# fixed header.
trel_fuzz(at_pass ${CMAKE_CURRENT_SOURCE_DIR}/at_pass_fuzz.cpp coding_cdh coding_base)
