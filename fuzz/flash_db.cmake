# flashsrv's flash-database reader fed with arbitrary files.
trel_fuzz(flash_db ${CMAKE_CURRENT_SOURCE_DIR}/flash_db_fuzz.cpp flashsrv)
