# The cost of one diagnostic line on the emitting thread (host build, TELVORO_BENCHMARK=ON). The
# test runs it briefly so that CI checks that it still runs; figures want the Release build.
if(TELVORO_BENCHMARK)
  find_package(benchmark REQUIRED)
  add_executable(diagnostics_benchmark ${CMAKE_CURRENT_LIST_DIR}/DiagnosticsBenchmark.cpp)
  target_include_directories(diagnostics_benchmark PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(diagnostics_benchmark PRIVATE telvoro_base benchmark::benchmark)
  add_test(NAME diagnostics_benchmark COMMAND diagnostics_benchmark --benchmark_min_time=0.05)
  set_tests_properties(diagnostics_benchmark PROPERTIES TIMEOUT 120)
endif()
