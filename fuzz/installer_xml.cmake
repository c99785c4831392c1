# The installer's XML layer fed with arbitrary documents: parse and validation.
trel_fuzz(installer_xml ${CMAKE_CURRENT_SOURCE_DIR}/installer_xml_fuzz.cpp installer)
