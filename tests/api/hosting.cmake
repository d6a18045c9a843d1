# The hosting guide's example hosts (tests/api/hosting, shown in docs/hosting.md): the C host
# linked with the import library and the C++ host that loads the DLL, each run against the
# in-process test stream server. They include "Telvoro.h" as an integrator does.
if(WIN32 AND TARGET Telvoro)
  telvoro_test(HostingExamplesTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/hosting/HostingExamplesTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/hosting/LinkedHost.c
            ${CMAKE_CURRENT_LIST_DIR}/hosting/LoadedTelvoro.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ApiTestHelpers.cpp
            ${CMAKE_CURRENT_LIST_DIR}/HostWindow.cpp
    LIBS Telvoro telvoro_test_server telvoro_test_support ole32 psapi user32 gdi32
    TIMEOUT 180)
  target_include_directories(HostingExamplesTest PRIVATE ${CMAKE_SOURCE_DIR}/api)
endif()
