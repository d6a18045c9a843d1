# The socket layer, the two exchanges with the stream server and the test stream server.
set(protocol_test_libs telvoro_stream telvoro_test_server)
if(WIN32)
  list(APPEND protocol_test_libs strmiids)
endif()
telvoro_test(protocol_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/StreamProtocolTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StreamRecordsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TcpSocketTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StreamServerTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/tools/AviFileBuilder.cpp
  LIBS ${protocol_test_libs}
  TIMEOUT 120)
