# The stream packet ring: portable, so it runs in the host builds (including ThreadSanitizer)
# and under Wine.
telvoro_test(ring_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StreamPacketRingTest.cpp
  LIBS telvoro_stream
  TIMEOUT 120)
