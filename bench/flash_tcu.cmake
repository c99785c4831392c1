# FlashTCU of a 16 KB image at 38400 baud into tcusim over RFC 2217 on loopback,
# against the floor the line rate and the dialogue allow.
trel_bench(flash_tcu_bench ${CMAKE_CURRENT_SOURCE_DIR}/flash_tcu_bench.cpp flashsrv sim)
add_dependencies(flash_tcu_bench tcusim)
target_compile_definitions(flash_tcu_bench PRIVATE
  TCUSIM_PATH="$<TARGET_FILE:tcusim>"
  FLASHDB_SCRIPT="${PROJECT_SOURCE_DIR}/tools/flashdb/flashdb.py")
