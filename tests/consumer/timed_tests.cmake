# Read by CTest after the discovered tests: the timed run's tests share the
# machine's time with nothing else, by the names discovery handed over.
if(consumer_timed)
  set_tests_properties(${consumer_timed} PROPERTIES RUN_SERIAL TRUE)
endif()
