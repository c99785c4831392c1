# The simulated runtime fed with arbitrary ECU descriptions, job-data blocks and telegrams.
trel_fuzz(ecu_description ${CMAKE_CURRENT_SOURCE_DIR}/ecu_description_fuzz.cpp api32)
