# NADDownload of a phone-module image at 115200 baud into tcusim over RFC 2217
# on loopback, against the floor the line rate and the block dialogue allow.
trel_bench(nad_download_bench ${CMAKE_CURRENT_SOURCE_DIR}/nad_download_bench.cpp flashsrv sim)
add_dependencies(nad_download_bench tcusim)
target_compile_definitions(nad_download_bench PRIVATE
  TCUSIM_PATH="$<TARGET_FILE:tcusim>"
  FLASHDB_SCRIPT="${PROJECT_SOURCE_DIR}/tools/flashdb/flashdb.py")
