# Cost of reading one request and writing its answer on a socket pair.
trel_bench(http_request_bench ${CMAKE_CURRENT_SOURCE_DIR}/http_request_bench.cpp common)
