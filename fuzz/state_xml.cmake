# The installer's state document fed with arbitrary files: the fit check, the
# extracted packages and the phase documents continuing them.
trel_fuzz(state_xml ${CMAKE_CURRENT_SOURCE_DIR}/state_xml_fuzz.cpp installer)
