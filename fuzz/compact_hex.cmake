# Compact Intel-HEX bytes through the transport decoder, and the decoded text
# back through the encoder.
trel_fuzz(compact_hex ${CMAKE_CURRENT_SOURCE_DIR}/compact_hex_fuzz.cpp installer)
