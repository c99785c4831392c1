# The conversion of a run call's keyword and value lists (the client sends both)
# fed with arbitrary texts.
trel_fuzz(run_lists ${CMAKE_CURRENT_SOURCE_DIR}/run_lists_fuzz.cpp trellib)
