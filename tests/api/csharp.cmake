# The hosting guide's C# declarations, compiled as the guide shows them with Mono's C# compiler
# and checked under Mono against the export list and the header's layout and values, which
# HeaderLayout.c prints. Once, in the Linux build without sanitizers; Mono cannot call the
# Windows DLL, so the calls themselves are not made.
if(NOT WIN32 AND NOT TELVORO_SANITIZE)
  add_executable(telvoro-header-layout ${CMAKE_CURRENT_LIST_DIR}/hosting/HeaderLayout.c)
  target_include_directories(telvoro-header-layout
    PRIVATE ${CMAKE_SOURCE_DIR}/api ${CMAKE_CURRENT_LIST_DIR}/hosting/posix)
  add_test(NAME HostingGuideCSharpTest
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check-guide.sh --csharp
            ${CMAKE_CURRENT_BINARY_DIR}/guide-csharp $<TARGET_FILE:telvoro-header-layout>)
  set_tests_properties(HostingGuideCSharpTest PROPERTIES TIMEOUT 120)
endif()
