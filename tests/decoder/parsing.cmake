# The decoder filter's parsing of format blocks, NAL units and parameter sets, and the scaler's
# NV12 and RGB555 conversions (the latter held against the frame tap's): portable, so they run in the host builds and under Wine.
telvoro_test(decoder_parsing_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DecoderParsingTest.cpp
  LIBS telvoro_video telvoro_picture
  TIMEOUT 60)
if(TELVORO_FUZZ)
  telvoro_fuzz_test(decoder_parsing_fuzzer decoder_parsing_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DecoderParsingFuzzer.cpp ${TELVORO_VIDEO_SOURCES}
    SEEDS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/decoder_parsing)
endif()
