# A coding job of a 300-line script without ECU calls through the job runner
# coapiRunCabd, the script host's cache of loaded scripts on against off,
# both sides interleaved in one run.
trel_bench(cabd_job_bench ${CMAKE_CURRENT_SOURCE_DIR}/cabd_job_bench.cpp coding_coapi)
