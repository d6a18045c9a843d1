# The command-line server going away and coming back (--down-after, --down-for, --back-changed).
if(NOT WIN32)
  add_test(NAME stream_server_outages
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/stream-server-outages.sh
            $<TARGET_FILE:telvoro-stream-server> $<TARGET_FILE:telvoro-probe>)
  set_tests_properties(stream_server_outages PROPERTIES TIMEOUT 60)
endif()
