# libFuzzer target for the walk over a stream server's reply; host build with clang only.
if(TELVORO_FUZZ)
  # The protocol sources are compiled into the fuzzer itself so that they carry its coverage
  # instrumentation.
  add_executable(reply_walk_fuzzer
    ${CMAKE_CURRENT_LIST_DIR}/ReplyWalkFuzzer.cpp
    ${CMAKE_SOURCE_DIR}/net/StreamProtocol.cpp
    ${CMAKE_SOURCE_DIR}/net/TcpSocket.cpp)
  target_include_directories(reply_walk_fuzzer PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(reply_walk_fuzzer PRIVATE telvoro_base)
  target_compile_options(reply_walk_fuzzer PRIVATE -fsanitize=fuzzer)
  target_link_options(reply_walk_fuzzer PRIVATE -fsanitize=fuzzer)

  # New inputs go into the build folder's corpus; the seeds in the source tree are only read.
  set(reply_walk_corpus ${CMAKE_CURRENT_BINARY_DIR}/reply_walk_corpus)
  file(MAKE_DIRECTORY ${reply_walk_corpus})
  add_test(NAME reply_walk_fuzzer
    COMMAND reply_walk_fuzzer -max_total_time=15 -timeout=10 -max_len=33000
            ${reply_walk_corpus} ${CMAKE_CURRENT_LIST_DIR}/corpus/reply_walk)
  set_tests_properties(reply_walk_fuzzer PROPERTIES TIMEOUT 90)
endif()
