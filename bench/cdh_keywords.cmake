# Keyword lookups through the load-time indexes against a linear scan, and the
# FSW/PSW list read against only reading its lines.
trel_bench(cdh_keywords_bench ${CMAKE_CURRENT_SOURCE_DIR}/cdh_keywords_bench.cpp coding_cdh coding_base)
