# The record-file reader (header, records, field walker) fed with arbitrary files.
trel_fuzz(record_reader ${CMAKE_CURRENT_SOURCE_DIR}/record_reader_fuzz.cpp coding_base)
