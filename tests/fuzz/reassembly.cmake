# libFuzzer target for packet reassembly (host build with clang, TELVORO_FUZZ=ON). The assembler
# is compiled into the target so that the fuzzer sees its coverage. The test runs it for a
# bounded time on a corpus in the build folder, seeded from the repository; stdout (the
# receiver's "error" lines) is silenced.
if(TELVORO_FUZZ)
  add_executable(reassembly_fuzzer
    ${CMAKE_CURRENT_LIST_DIR}/ReassemblyFuzzer.cpp
    ${CMAKE_SOURCE_DIR}/net/PacketAssembler.cpp)
  target_include_directories(reassembly_fuzzer PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(reassembly_fuzzer PRIVATE telvoro_base)
  target_compile_options(reassembly_fuzzer PRIVATE -fsanitize=fuzzer)
  target_link_options(reassembly_fuzzer PRIVATE -fsanitize=fuzzer)

  set(REASSEMBLY_CORPUS ${CMAKE_CURRENT_BINARY_DIR}/corpus/reassembly)
  file(COPY ${CMAKE_CURRENT_LIST_DIR}/corpus/reassembly/ DESTINATION ${REASSEMBLY_CORPUS})
  add_test(NAME reassembly_fuzz
    COMMAND reassembly_fuzzer -max_total_time=15 -close_fd_mask=1 ${REASSEMBLY_CORPUS})
  set_tests_properties(reassembly_fuzz PROPERTIES TIMEOUT 120)
endif()
