# progbld's template conversion over arbitrary template text and fixed coding data.
trel_fuzz(gprg_convert ${CMAKE_CURRENT_SOURCE_DIR}/gprg_convert_fuzz.cpp progbld coding_base)
