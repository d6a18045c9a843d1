# Payloads that hold markers and packet headers, through reassembly over a loopback connection
# (host build, TELVORO_BENCHMARK=ON). Not a CTest entry: it judges nothing, it prints counts.
if(TELVORO_BENCHMARK AND NOT WIN32)
  add_executable(fake_frame_scenarios ${CMAKE_CURRENT_LIST_DIR}/FakeFrameScenarios.cpp)
  target_include_directories(fake_frame_scenarios PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(fake_frame_scenarios PRIVATE telvoro_test_server)
endif()
