# The call server's own work for one bkExecute request (parse, dispatch, answer,
# free), without the network.
trel_bench(bk_execute_bench ${CMAKE_CURRENT_SOURCE_DIR}/bk_execute_bench.cpp server trellib_action)
