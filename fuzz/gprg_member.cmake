# progbld's template container reader fed with arbitrary members and directories.
trel_fuzz(gprg_member ${CMAKE_CURRENT_SOURCE_DIR}/gprg_member_fuzz.cpp progbld coding_base)
