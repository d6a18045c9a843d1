# Coming back to a server: the delays between attempts, and exchanges that another thread cancels.
telvoro_test(reconnect_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReconnectScheduleTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ExchangeCancelTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/StreamPacketRingDiscardTest.cpp
  LIBS telvoro_stream telvoro_test_server
  TIMEOUT 120)
