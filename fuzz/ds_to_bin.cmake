# The data-set converter's text side: arbitrary data-set texts to record form.
trel_fuzz(ds_to_bin ${CMAKE_CURRENT_SOURCE_DIR}/ds_to_bin_fuzz.cpp coding_dataset)
