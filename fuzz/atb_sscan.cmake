# The table conversion's format-string scanner on arbitrary formats and lines.
trel_fuzz(atb_sscan ${CMAKE_CURRENT_SOURCE_DIR}/atb_sscan_fuzz.cpp coding_dataset)
