# The coding scripts' executor driven through UltTrigger against the same loop in
# an embedded Lua 5.4 (liblua5.4-dev), both sides interleaved in one run.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUA54 REQUIRED IMPORTED_TARGET lua5.4)
trel_bench(script_run_bench ${CMAKE_CURRENT_SOURCE_DIR}/script_run_bench.cpp coding_script PkgConfig::LUA54)
