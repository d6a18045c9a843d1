# The latency and throughput benchmark of whole playbacks (Windows build, run under Wine by
# scripts/run-benchmark.sh). Not a CTest entry: it judges nothing, it prints a table.
if(WIN32)
  add_executable(telvoro-latency-benchmark
    ${CMAKE_CURRENT_LIST_DIR}/LatencyBenchmark.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BenchmarkGraph.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FrameLineTap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PacedStreamServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServerTrace.cpp
    ${CMAKE_SOURCE_DIR}/tests/decoder/H264Clip.cpp)
  target_include_directories(telvoro-latency-benchmark PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(telvoro-latency-benchmark PRIVATE telvoro_playback telvoro_test_server
    ole32 strmiids uuid user32)
  telvoro_use_clips(telvoro-latency-benchmark)
endif()
