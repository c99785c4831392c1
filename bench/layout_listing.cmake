# WriteFswPswToFile of a full FSW/PSW array against writing the same lines
# from prepared strings.
trel_bench(layout_listing_bench ${CMAKE_CURRENT_SOURCE_DIR}/layout_listing_bench.cpp coding_cdh coding_base)
