# Coding-script sources of arbitrary bytes through the scanner and the parser.
trel_fuzz(script_parse ${CMAKE_CURRENT_SOURCE_DIR}/script_parse_fuzz.cpp coding_script)
