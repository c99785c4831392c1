# The RFC 2217 receive side: the Telnet parser and the device server's answers.
trel_fuzz(rfc2217_receive ${CMAKE_CURRENT_SOURCE_DIR}/rfc2217_receive_fuzz.cpp sim)
