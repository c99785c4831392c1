# Reading a record file field by field: the cost every coding data reader pays.
trel_bench(record_reader_bench ${CMAKE_CURRENT_SOURCE_DIR}/record_reader_bench.cpp coding_base)
