# The cost of camera-size H.264 in one host (Windows builds, run under Wine by
# scripts/run-benchmark.sh --h264). Not a CTest entry: it prints figures.
if(WIN32)
  add_executable(telvoro-h264-benchmark
    ${CMAKE_CURRENT_LIST_DIR}/H264Benchmark.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BenchmarkGraph.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PacedDecoding.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServerTrace.cpp
    ${CMAKE_SOURCE_DIR}/tests/api/HostWindow.cpp)
  target_include_directories(telvoro-h264-benchmark PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(telvoro-h264-benchmark PRIVATE telvoro_playback telvoro_test_server ole32 strmiids uuid
    user32 psapi)
endif()
