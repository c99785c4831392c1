# The coding-data handler's entry of a ZCS key from outside (padding, check
# characters, storing) and its identity check of values read from an ECU.
trel_fuzz(cdh_zcs ${CMAKE_CURRENT_SOURCE_DIR}/cdh_zcs_fuzz.cpp coding_cdh coding_base)
