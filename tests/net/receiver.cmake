# The packet receiver: the reassembly state machine on its own, and the receive loop over
# loopback connections to the in-process test stream server.
telvoro_test(receiver_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PacketAssemblerTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PacketReceiverTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/StreamStatisticsTest.cpp
  LIBS telvoro_stream telvoro_test_server
  TIMEOUT 120)
