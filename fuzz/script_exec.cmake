# The coding-script executor running arbitrary code words as a block, with a step cap.
trel_fuzz(script_exec ${CMAKE_CURRENT_SOURCE_DIR}/script_exec_fuzz.cpp coding_script)
