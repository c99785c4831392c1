# Zip archive bytes through the index, the member reads and the extraction.
trel_fuzz(zip_archive ${CMAKE_CURRENT_SOURCE_DIR}/zip_archive_fuzz.cpp installer)
