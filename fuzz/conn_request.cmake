# The diagnostic head's connection-request datagram parser fed with arbitrary datagrams.
trel_fuzz(conn_request ${CMAKE_CURRENT_SOURCE_DIR}/conn_request_fuzz.cpp common)
