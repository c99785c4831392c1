# The WDDX command dispatcher fed with arbitrary packets, over the action library's test double.
trel_fuzz(zanb_action ${CMAKE_CURRENT_SOURCE_DIR}/zanb_action_fuzz.cpp trellib trellib_testdouble)
