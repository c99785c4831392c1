# The data-set converter's record side: arbitrary record files and group files to text.
trel_fuzz(bin_to_ds ${CMAKE_CURRENT_SOURCE_DIR}/bin_to_ds_fuzz.cpp coding_dataset)
