# The WDDX forms of the API records: every In converter fed with parsed packets, its list written back.
trel_fuzz(api_records ${CMAKE_CURRENT_SOURCE_DIR}/api_records_fuzz.cpp api)
