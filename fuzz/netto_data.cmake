# The net-data list reader and the answers taken back into the net-data table.
trel_fuzz(netto_data ${CMAKE_CURRENT_SOURCE_DIR}/netto_data_fuzz.cpp coding_cdh coding_base)
