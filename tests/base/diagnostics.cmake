# The diagnostics queue, channel and line formatter: portable, so they run in the host builds
# (ThreadSanitizer included) and under Wine.
telvoro_test(diagnostics_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DiagnosticQueueTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DiagnosticChannelTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LineFormatTest.cpp
  LIBS telvoro_base
  TIMEOUT 120)
