# libFuzzer target for the start reply and the packet bytes that its receive took along (host
# build with clang, TELVORO_FUZZ=ON). The protocol, the assembler and the reply builder are
# compiled into the target so that the fuzzer sees their coverage; the test runs it for a bounded
# time on a corpus in the build folder, seeded from the repository.
if(TELVORO_FUZZ)
  add_executable(start_reply_fuzzer
    ${CMAKE_CURRENT_LIST_DIR}/StartReplySurplusFuzzer.cpp
    ${CMAKE_SOURCE_DIR}/net/StreamProtocol.cpp
    ${CMAKE_SOURCE_DIR}/net/TcpSocket.cpp
    ${CMAKE_SOURCE_DIR}/net/PacketAssembler.cpp
    ${CMAKE_SOURCE_DIR}/tools/stream_server/WireBuilder.cpp)
  target_include_directories(start_reply_fuzzer PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(start_reply_fuzzer PRIVATE telvoro_base)
  target_compile_options(start_reply_fuzzer PRIVATE -fsanitize=fuzzer)
  target_link_options(start_reply_fuzzer PRIVATE -fsanitize=fuzzer)

  set(START_REPLY_CORPUS ${CMAKE_CURRENT_BINARY_DIR}/corpus/start_reply)
  file(COPY ${CMAKE_CURRENT_LIST_DIR}/corpus/start_reply/ DESTINATION ${START_REPLY_CORPUS})
  add_test(NAME start_reply_fuzz
    COMMAND start_reply_fuzzer -max_total_time=15 -close_fd_mask=1 ${START_REPLY_CORPUS})
  set_tests_properties(start_reply_fuzz PROPERTIES TIMEOUT 120)
endif()
