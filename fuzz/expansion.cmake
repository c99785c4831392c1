# The data-set expansion and the programming-data reader: arbitrary record files
# and group files expanded and read out to the end.
trel_fuzz(expansion ${CMAKE_CURRENT_SOURCE_DIR}/expansion_fuzz.cpp coding_dataset)
