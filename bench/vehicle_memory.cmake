# Coding memory of the simulated vehicle: 4 MB written in 1000-byte job-data
# blocks against the same bytes written to a plain file.
trel_bench(vehicle_memory_bench ${CMAKE_CURRENT_SOURCE_DIR}/vehicle_memory_bench.cpp api32)
