# Where a renderer loses the frames of several live streams: the framework's push source with
# paced streams, no network (Windows build, run by hand under Wine: docs/hosting.md). Not a
# CTest entry: it prints figures.
if(WIN32)
  add_executable(telvoro-renderer-pace-probe
    ${CMAKE_CURRENT_LIST_DIR}/RendererPaceProbe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PacedFrameStream.cpp
    ${CMAKE_SOURCE_DIR}/api/TileLayout.cpp
    ${CMAKE_SOURCE_DIR}/tests/api/HostWindow.cpp
    ${CMAKE_SOURCE_DIR}/tests/framework/PushSourceTestFilter.cpp
    ${CMAKE_SOURCE_DIR}/tests/framework/PushSourceTestStream.cpp)
  target_include_directories(telvoro-renderer-pace-probe PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(telvoro-renderer-pace-probe PRIVATE telvoro_framework ole32 strmiids
    user32 gdi32)
endif()
