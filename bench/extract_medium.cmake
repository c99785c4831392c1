# The extracting thread with digest checks against unzip plus md5sum on a
# medium that bench/extract_medium.sh makes (not in CI).
trel_bench(extract_medium_bench ${CMAKE_CURRENT_SOURCE_DIR}/extract_medium_bench.cpp installer)
