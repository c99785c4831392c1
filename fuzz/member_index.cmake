# Container index files and members fed with arbitrary bytes.
trel_fuzz(member_index ${CMAKE_CURRENT_SOURCE_DIR}/member_index_fuzz.cpp coding_base coding_coapi)
