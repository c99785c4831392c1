# The readers of a series' ZST, ZUT, CVT, SGVT and SGET files fed with
# arbitrary records behind a fixed header.
trel_fuzz(zcs_readers ${CMAKE_CURRENT_SOURCE_DIR}/zcs_readers_fuzz.cpp coding_cdh coding_base)
