# The base filter, the pin and media type enumerators, the base pin's connection protocol, the
# output pin's allocator negotiation and the input pin's admission of samples, against
# hand-written fakes and against Wine's graph manager and renderer.
if(WIN32)
  set(FILTER_TEST_HELPERS
      ${CMAKE_CURRENT_LIST_DIR}/TestFilter.cpp
      ${CMAKE_CURRENT_LIST_DIR}/TestOutputPin.cpp)
  foreach(test FilterBaseTest EnumeratorTest PinBaseTest OutputPinBaseTest InputPinBaseTest)
    telvoro_test(${test}
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/${test}.cpp ${FILTER_TEST_HELPERS}
      LIBS telvoro_framework telvoro_test_support
      TIMEOUT 60)
  endforeach()
  telvoro_test(FilterGraphRenderTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/FilterGraphRenderTest.cpp ${FILTER_TEST_HELPERS}
    LIBS telvoro_framework telvoro_test_support
    TIMEOUT 120)
endif()
