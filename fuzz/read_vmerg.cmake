# VMERG.DAT as codesrv reads it after progrun has ended, with the accessor over
# the record it fills.
trel_fuzz(read_vmerg ${CMAKE_CURRENT_SOURCE_DIR}/read_vmerg_fuzz.cpp conversion)
