# Package descriptions through parsing, validation, linking, weights and the package order.
trel_fuzz(package_description ${CMAKE_CURRENT_SOURCE_DIR}/package_description_fuzz.cpp installer)
