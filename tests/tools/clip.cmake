# The test stream server's AVI reader and the stream records and packets it makes of a clip.
telvoro_test(clip_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AviClipTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AviFileBuilder.cpp
  LIBS telvoro_test_server
  TIMEOUT 120)
# The command-line server's --file errors and exit codes.
if(NOT WIN32)
  add_test(NAME stream_server_file_errors
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/stream-server-file-errors.sh
            $<TARGET_FILE:telvoro-stream-server>)
  set_tests_properties(stream_server_file_errors PROPERTIES TIMEOUT 60)
endif()
