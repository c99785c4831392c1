# The package-line tests of the common files and the merge of a package's lines
# into an installed common file, over arbitrary names and lines.
trel_fuzz(wdp_lines ${CMAKE_CURRENT_SOURCE_DIR}/wdp_lines_fuzz.cpp coding_dataset)
