# The error interpretation rules and the error-text file fed with arbitrary files.
trel_fuzz(fci_rules ${CMAKE_CURRENT_SOURCE_DIR}/fci_rules_fuzz.cpp coding_base coding_coapi)
