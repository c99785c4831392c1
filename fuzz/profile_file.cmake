# The profile-file reader and writer fed with arbitrary files.
trel_fuzz(profile_file ${CMAKE_CURRENT_SOURCE_DIR}/profile_file_fuzz.cpp platform)
