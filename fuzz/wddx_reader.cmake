# The WDDX packet reader, with its writer and the packet text helpers.
trel_fuzz(wddx_reader ${CMAKE_CURRENT_SOURCE_DIR}/wddx_reader_fuzz.cpp wddx common)
