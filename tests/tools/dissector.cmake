# The Wireshark dissector in Debian's tshark (host builds only).
if(NOT WIN32)
  telvoro_test(dissector_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DissectorTest.cpp
    LIBS telvoro_probe telvoro_tools_fixture
    TIMEOUT 120)
  target_compile_definitions(dissector_tests PRIVATE TELVORO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
