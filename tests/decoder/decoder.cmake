# The decoder filter with the system's H.264 decoder: ffmpeg-made clips pushed from the
# framework's test source through the decoder into Wine's renderer.
if(WIN32)
  telvoro_test(H264DecoderGraphTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/H264DecoderGraphTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/H264Clip.cpp
            ${CMAKE_CURRENT_LIST_DIR}/H264TestStream.cpp
            ${CMAKE_SOURCE_DIR}/tests/framework/PushSourceTestFilter.cpp
            ${CMAKE_SOURCE_DIR}/tests/framework/PushSourceTestStream.cpp
    LIBS telvoro_graph telvoro_test_support user32
    TIMEOUT 180)
  telvoro_use_clips(H264DecoderGraphTest)
  # The AAC decoder filter with the system's AAC decoder: ffmpeg-made tones, pushed from the
  # framework's test source into a pin that keeps what it receives.
  telvoro_test(AacDecoderGraphTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/AacDecoderGraphTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/AacClip.cpp
            ${CMAKE_SOURCE_DIR}/tests/framework/PushSourceTestFilter.cpp
    LIBS telvoro_decoder telvoro_test_support user32
    TIMEOUT 120)
  telvoro_use_clips(AacDecoderGraphTest)
endif()
