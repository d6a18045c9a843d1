# The receive path benchmark (host build, TELVORO_BENCHMARK=ON). The test runs it briefly so that
# CI checks that it still runs; real measurements want a Release build and the default times.
if(TELVORO_BENCHMARK)
  find_package(benchmark REQUIRED)
  add_executable(receive_path_benchmark ${CMAKE_CURRENT_LIST_DIR}/ReceivePathBenchmark.cpp)
  target_include_directories(receive_path_benchmark PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(receive_path_benchmark PRIVATE telvoro_test_server benchmark::benchmark)
  add_test(NAME receive_path_benchmark
    COMMAND receive_path_benchmark --benchmark_min_time=0.05)
  set_tests_properties(receive_path_benchmark PROPERTIES TIMEOUT 120)
endif()
