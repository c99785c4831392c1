# The order-stream parser and comparison (the order comes from the client) fed
# with arbitrary texts.
trel_fuzz(fa_stream ${CMAKE_CURRENT_SOURCE_DIR}/fa_stream_fuzz.cpp conversion)
