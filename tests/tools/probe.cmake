# telvoro-probe run in-process against the in-process test stream server, and the capture it
# writes.
add_library(telvoro_tools_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/FaultyStream.cpp
                                         ${CMAKE_CURRENT_LIST_DIR}/ProbeRun.cpp)
target_include_directories(telvoro_tools_fixture PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(telvoro_tools_fixture PUBLIC telvoro_test_server telvoro_probe gtest)
telvoro_test(probe_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProbeTest.cpp
  LIBS telvoro_probe telvoro_tools_fixture
  TIMEOUT 120)
telvoro_test(replay_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReplayTest.cpp
  LIBS telvoro_probe telvoro_tools_fixture
  TIMEOUT 120)
