# The HTTP request and response readers fed with arbitrary bytes through a socket pair.
trel_fuzz(http_request ${CMAKE_CURRENT_SOURCE_DIR}/http_request_fuzz.cpp common)
