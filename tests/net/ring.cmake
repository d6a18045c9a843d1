# The stream packet ring and its wake-ups: portable, so they run in the host builds (including
# ThreadSanitizer) and under Wine.
telvoro_test(ring_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StreamPacketRingTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/WakeSignalTest.cpp
  LIBS telvoro_stream
  TIMEOUT 120)
