# Packet reassembly; stdout (the receiver's "error" lines) is silenced.
if(TELVORO_FUZZ)
  telvoro_fuzz_test(reassembly_fuzzer reassembly_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReassemblyFuzzer.cpp
            ${CMAKE_SOURCE_DIR}/net/PacketAssembler.cpp
    SEEDS ${CMAKE_CURRENT_LIST_DIR}/corpus/reassembly
    ARGS -close_fd_mask=1)
endif()
