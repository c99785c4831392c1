# VM program texts loaded and run by progrun's machine with a silent telegram layer.
trel_fuzz(vm_program ${CMAKE_CURRENT_SOURCE_DIR}/vm_program_fuzz.cpp progrun)
