# flashsrv's command dispatcher fed with arbitrary packets, over the simulated line.
trel_fuzz(dask_action ${CMAKE_CURRENT_SOURCE_DIR}/dask_action_fuzz.cpp flashsrv sim)
