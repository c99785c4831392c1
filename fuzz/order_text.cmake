# The vehicle-order parser, its walk and changes, and the order expressions
# (text form over the parsed order, and the evaluator) fed with arbitrary texts.
trel_fuzz(order_text ${CMAKE_CURRENT_SOURCE_DIR}/order_text_fuzz.cpp coding_cdh coding_base)
