# progbld's option and version tables of the coding-string edit fed with arbitrary lines.
trel_fuzz(csa_tables ${CMAKE_CURRENT_SOURCE_DIR}/csa_tables_fuzz.cpp progbld coding_base)
