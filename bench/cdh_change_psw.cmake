# CDHChangePsw with 11700-entry keyword tables that are read again only when
# their files changed, against the same calls with the reload forced.
trel_bench(cdh_change_psw_bench ${CMAKE_CURRENT_SOURCE_DIR}/cdh_change_psw_bench.cpp coding_cdh coding_base)
