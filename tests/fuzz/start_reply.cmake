# The start reply and the packet bytes that its receive took along.
if(TELVORO_FUZZ)
  telvoro_fuzz_test(start_reply_fuzzer start_reply_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/StartReplySurplusFuzzer.cpp
            ${CMAKE_SOURCE_DIR}/net/StreamProtocol.cpp
            ${CMAKE_SOURCE_DIR}/net/StreamRecords.cpp
            ${CMAKE_SOURCE_DIR}/net/TcpSocket.cpp
            ${CMAKE_SOURCE_DIR}/net/ExchangeCancel.cpp
            ${CMAKE_SOURCE_DIR}/net/PacketAssembler.cpp
            ${CMAKE_SOURCE_DIR}/tools/stream_server/WireBuilder.cpp
    SEEDS ${CMAKE_CURRENT_LIST_DIR}/corpus/start_reply
    ARGS -close_fd_mask=1)
endif()
