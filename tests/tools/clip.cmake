# The test stream server's AVI reader and the stream records and packets it makes of a clip.
telvoro_test(clip_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AviClipTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AviFileBuilder.cpp
  LIBS telvoro_test_server
  TIMEOUT 120)
