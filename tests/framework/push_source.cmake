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
# A clip's frames from the push source through the platform's AVI decompressor into one video
# renderer, with the decoder's output format chosen: a probe of the platform's decoders, run by
# hand (docs/hosting.md), never by the suite, since a decoder that crashes takes it down.
if(WIN32)
  add_executable(telvoro-decoder-probe ${CMAKE_CURRENT_LIST_DIR}/DecoderProbe.cpp
                 ${PUSH_SOURCE_TEST_HELPERS})
  target_include_directories(telvoro-decoder-probe PRIVATE ${CMAKE_SOURCE_DIR}
                             ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(telvoro-decoder-probe
    PRIVATE telvoro_framework telvoro_test_server telvoro_test_support ole32 strmiids user32)
endif()
