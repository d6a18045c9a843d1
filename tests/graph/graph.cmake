# The test push source the graph tests feed their chains from, and its H.264 stream.
set(graph_push_sources
    ${CMAKE_SOURCE_DIR}/tests/framework/PushSourceTestFilter.cpp
    ${CMAKE_SOURCE_DIR}/tests/framework/PushSourceTestStream.cpp)
set(graph_h264_sources
    ${graph_push_sources}
    ${CMAKE_SOURCE_DIR}/tests/decoder/H264Clip.cpp
    ${CMAKE_SOURCE_DIR}/tests/decoder/H264TestStream.cpp)
# A playback's pins rendered once per media type, the others given copies of that chain: with
# both renderers, since their chains differ.
if(WIN32)
  telvoro_test(StreamChainRendererTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/StreamChainRendererTest.cpp
            ${graph_h264_sources}
    LIBS telvoro_graph telvoro_test_support user32
    BOTH_RENDERERS
    TIMEOUT 180)
  telvoro_use_clips(StreamChainRendererTest)
  telvoro_use_clips(StreamChainRendererGdiTest)
endif()
# Uncompressed pins connected straight to a renderer: with both renderers, since the default
# one refuses RGB24 here.
if(WIN32)
  telvoro_test(DirectRendererTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DirectRendererTest.cpp
            ${graph_push_sources}
    LIBS telvoro_graph telvoro_test_support user32
    BOTH_RENDERERS
    TIMEOUT 180)
endif()
# The library's scaler placed before the renderer of a decoded stream, drawing at the sizes
# asked for: with both renderers, each connected again at each new size.
if(WIN32)
  telvoro_test(ScalerInsertionTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ScalerInsertionTest.cpp
            ${graph_h264_sources}
    LIBS telvoro_graph telvoro_test_support user32
    BOTH_RENDERERS
    TIMEOUT 180)
  telvoro_use_clips(ScalerInsertionTest)
  telvoro_use_clips(ScalerInsertionGdiTest)
endif()
# The room the process's H.264 decoders may take of its address space.
if(WIN32)
  telvoro_test(AddressSpaceBudgetTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/AddressSpaceBudgetTest.cpp
    LIBS telvoro_graph
    TIMEOUT 60)
endif()
