# The walk over a stream server's reply.
if(TELVORO_FUZZ)
  telvoro_fuzz_test(reply_walk_fuzzer reply_walk_fuzzer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReplyWalkFuzzer.cpp
            ${CMAKE_SOURCE_DIR}/net/StreamProtocol.cpp
            ${CMAKE_SOURCE_DIR}/net/StreamRecords.cpp
            ${CMAKE_SOURCE_DIR}/net/TcpSocket.cpp
            ${CMAKE_SOURCE_DIR}/net/ExchangeCancel.cpp
    SEEDS ${CMAKE_CURRENT_LIST_DIR}/corpus/reply_walk
    ARGS -timeout=10 -max_len=33000)
endif()
