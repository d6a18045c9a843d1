# How long Telvoro_Stop takes for playbacks of different kinds (Windows build, run under Wine).
# Not a CTest entry: it judges nothing, it prints a table.
if(WIN32 AND TARGET Telvoro)
  add_executable(telvoro-stop-benchmark
    ${CMAKE_CURRENT_LIST_DIR}/StopTimeBenchmark.cpp
    ${CMAKE_SOURCE_DIR}/tests/api/ApiTestHelpers.cpp
    ${CMAKE_SOURCE_DIR}/tests/api/HostWindow.cpp
    ${CMAKE_SOURCE_DIR}/tests/api/TelvoroLibrary.cpp)
  target_include_directories(telvoro-stop-benchmark PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(telvoro-stop-benchmark
    PRIVATE telvoro_test_server telvoro_test_support psapi user32 gdi32 ole32 strmiids uuid)
  add_dependencies(telvoro-stop-benchmark Telvoro)
endif()
