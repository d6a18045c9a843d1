# telvoro-probe's walk and description of a server's reply.
if(TELVORO_FUZZ)
  telvoro_fuzz_test(probe_listing_fuzzer probe_listing_fuzzer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProbeListingFuzzer.cpp
            ${CMAKE_SOURCE_DIR}/tools/probe/ReplyWalk.cpp
            ${CMAKE_SOURCE_DIR}/tools/probe/StreamDescription.cpp
            ${CMAKE_SOURCE_DIR}/tools/probe/MediaTypeNames.cpp
            ${CMAKE_SOURCE_DIR}/net/StreamProtocol.cpp
            ${CMAKE_SOURCE_DIR}/net/StreamRecords.cpp
            ${CMAKE_SOURCE_DIR}/net/TcpSocket.cpp
            ${CMAKE_SOURCE_DIR}/net/ExchangeCancel.cpp
    SEEDS ${CMAKE_CURRENT_LIST_DIR}/corpus/reply_walk
    ARGS -timeout=10 -max_len=33000)
endif()
