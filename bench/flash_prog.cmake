# A 4 MB data set programmed with coapiFlashProgSg through the programming
# script (blocks of 1000 bytes) against writing the same bytes in blocks of
# 1000 bytes directly with the runtime's job call, both sides interleaved.
trel_bench(flash_prog_bench ${CMAKE_CURRENT_SOURCE_DIR}/flash_prog_bench.cpp coding_dataset)
target_compile_definitions(flash_prog_bench PRIVATE TREL_DATASET_TESTDATA="${PROJECT_SOURCE_DIR}/coding/dataset/testdata")
