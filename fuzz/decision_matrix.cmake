# flashsrv's two decision-matrix loaders fed with arbitrary files.
trel_fuzz(decision_matrix ${CMAKE_CURRENT_SOURCE_DIR}/decision_matrix_fuzz.cpp flashsrv)
