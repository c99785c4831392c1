# The net-data build over a CBD fed with arbitrary records behind a fixed header.
trel_fuzz(cbd_netto ${CMAKE_CURRENT_SOURCE_DIR}/cbd_netto_fuzz.cpp coding_cdh coding_base)
