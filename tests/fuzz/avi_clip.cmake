# The test stream server's AVI reader (--file): a parser of files from outside.
if(TELVORO_FUZZ)
  telvoro_fuzz_test(avi_clip_fuzzer avi_clip_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/AviClipFuzzer.cpp
            ${CMAKE_SOURCE_DIR}/tools/stream_server/AviClip.cpp
            ${CMAKE_SOURCE_DIR}/tools/stream_server/ClipStreaming.cpp
            ${CMAKE_SOURCE_DIR}/tools/stream_server/ServerScript.cpp
            ${CMAKE_SOURCE_DIR}/tools/stream_server/WireBuilder.cpp
    SEEDS ${CMAKE_CURRENT_LIST_DIR}/corpus/avi_clip
    ARGS -timeout=10 -max_len=20000)
endif()
