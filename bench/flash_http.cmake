# The application flash of daskRecoverNAD over HTTP: flashsrv, tcusim with the
# demo unit and the demo client, the flash read off tcusim's line log.
trel_bench(flash_http_bench ${CMAKE_CURRENT_SOURCE_DIR}/flash_http_bench.cpp platform)
add_dependencies(flash_http_bench flashsrv_server tcusim)
target_compile_definitions(flash_http_bench PRIVATE
  CODESRV_PATH="$<TARGET_FILE:flashsrv_server>"
  FLASHSRV_PATH="$<TARGET_FILE:flashsrv_server>"
  TCUSIM_PATH="$<TARGET_FILE:tcusim>"
  DEMO_DIR="${PROJECT_SOURCE_DIR}/demo")
