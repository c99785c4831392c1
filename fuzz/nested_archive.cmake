# Archive bytes expanded by the extracting thread as a nested archive and by
# WExtractArchive.
trel_fuzz(nested_archive ${CMAKE_CURRENT_SOURCE_DIR}/nested_archive_fuzz.cpp installer)
