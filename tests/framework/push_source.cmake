# The push source base: the pin registry and ids, the worker's commands and buffer loop against
# the fake downstream pin, and two streams played through Wine's graph manager and renderer.
if(WIN32)
  set(PUSH_SOURCE_TEST_HELPERS
      ${CMAKE_CURRENT_LIST_DIR}/PushSourceTestFilter.cpp
      ${CMAKE_CURRENT_LIST_DIR}/PushSourceTestStream.cpp)
  telvoro_test(SourceFilterBaseTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SourceFilterBaseTest.cpp ${PUSH_SOURCE_TEST_HELPERS}
    LIBS telvoro_framework
    TIMEOUT 60)
  telvoro_test(SourceStreamBaseTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SourceStreamBaseTest.cpp ${PUSH_SOURCE_TEST_HELPERS}
    LIBS telvoro_framework telvoro_test_support
    TIMEOUT 60)
  telvoro_test(PushSourceGraphTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PushSourceGraphTest.cpp ${PUSH_SOURCE_TEST_HELPERS}
    LIBS telvoro_framework telvoro_test_support user32
    TIMEOUT 120)
endif()
