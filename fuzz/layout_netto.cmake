# The function values derived from an arbitrary net-data table through a fixed CBD.
trel_fuzz(layout_netto ${CMAKE_CURRENT_SOURCE_DIR}/layout_netto_fuzz.cpp coding_cdh coding_base)
