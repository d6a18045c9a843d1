# Time to the first picture of a host's playback (Windows builds, run under Wine by
# scripts/run-benchmark.sh --first-picture). Not a CTest entry: it prints figures.
if(WIN32 AND TARGET Telvoro)
  add_executable(telvoro-first-picture-benchmark
    ${CMAKE_CURRENT_LIST_DIR}/FirstPictureBenchmark.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PacedStreamServer.cpp
    ${CMAKE_SOURCE_DIR}/api/TileLayout.cpp
    ${CMAKE_SOURCE_DIR}/tests/api/HostWindow.cpp
    ${CMAKE_SOURCE_DIR}/tests/api/ScreenPicture.cpp
    ${CMAKE_SOURCE_DIR}/tests/api/TelvoroLibrary.cpp
    ${CMAKE_SOURCE_DIR}/tools/demo/WindowCapture.cpp)
  target_include_directories(telvoro-first-picture-benchmark PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(telvoro-first-picture-benchmark PRIVATE telvoro_test_server user32 gdi32)
  add_dependencies(telvoro-first-picture-benchmark Telvoro)
endif()
