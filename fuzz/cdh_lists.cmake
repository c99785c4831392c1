# The four list-file readers of the coding-data handler (ASW, FSW/PSW, variable
# and selection lists) fed with arbitrary files.
trel_fuzz(cdh_lists ${CMAKE_CURRENT_SOURCE_DIR}/cdh_lists_fuzz.cpp coding_cdh coding_base)
