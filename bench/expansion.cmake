# A reference-form data set of 1, 2 and 4 MB expanded and read out in portions
# of 1000 bytes against reading its data records with the record layer.
trel_bench(expansion_bench ${CMAKE_CURRENT_SOURCE_DIR}/expansion_bench.cpp coding_dataset)
