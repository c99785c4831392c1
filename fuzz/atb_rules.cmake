# The table conversion's rule-file and keyword-file readers on arbitrary text.
trel_fuzz(atb_rules ${CMAKE_CURRENT_SOURCE_DIR}/atb_rules_fuzz.cpp coding_dataset)
