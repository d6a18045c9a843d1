# The source filter coming back on a new connection after its server went away and returned.
if(WIN32)
  telvoro_test(StreamResumeTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/StreamResumeTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/StreamSourceTestKit.cpp
    LIBS telvoro_source telvoro_test_server telvoro_test_support
    TIMEOUT 180)
endif()
