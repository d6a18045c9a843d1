# Memory and start-up drops while many playbacks are opened and closed again and again (Windows
# builds, run under Wine). Not a CTest entry: it judges nothing, it prints a line per round.
if(WIN32 AND TARGET Telvoro)
  add_executable(telvoro-churn-benchmark
    ${CMAKE_CURRENT_LIST_DIR}/ChurnBenchmark.cpp
    ${CMAKE_SOURCE_DIR}/api/TileLayout.cpp
    ${CMAKE_SOURCE_DIR}/tests/api/ApiTestHelpers.cpp
    ${CMAKE_SOURCE_DIR}/tests/api/HostWindow.cpp
    ${CMAKE_SOURCE_DIR}/tests/api/TelvoroLibrary.cpp)
  target_include_directories(telvoro-churn-benchmark PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(telvoro-churn-benchmark
    PRIVATE telvoro_test_server telvoro_test_support telvoro_framework psapi user32 gdi32 ole32 strmiids uuid)
  add_dependencies(telvoro-churn-benchmark Telvoro)
endif()
