# The stream source filter and its output pins against the in-process test stream server: the
# exchanges' outcomes, the pins, the packets they turn into samples, stopping and teardown, and
# two streams played through Wine's graph manager.
if(WIN32)
  set(STREAM_SOURCE_TEST_KIT ${CMAKE_CURRENT_LIST_DIR}/StreamSourceTestKit.cpp)
  telvoro_test(StreamSourceFilterTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/StreamSourceFilterTest.cpp ${STREAM_SOURCE_TEST_KIT}
    LIBS telvoro_source telvoro_test_server telvoro_test_support
    TIMEOUT 120)
  telvoro_test(StreamOutputPinTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/StreamOutputPinTest.cpp ${STREAM_SOURCE_TEST_KIT}
    LIBS telvoro_source telvoro_test_server telvoro_test_support
    TIMEOUT 120)
  telvoro_test(StreamSourceGraphTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/StreamSourceGraphTest.cpp ${STREAM_SOURCE_TEST_KIT}
    LIBS telvoro_source telvoro_test_server telvoro_test_support
    BOTH_RENDERERS
    TIMEOUT 240)
endif()
