# Hand-written fakes of the runtime's objects (downstream input pin, allocator, clock, event
# sink, graph) and small helpers, shared by the Windows tests.
if(WIN32)
  file(GLOB TELVORO_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
  add_library(telvoro_test_support STATIC ${TELVORO_TEST_SUPPORT_SOURCES})
  target_include_directories(telvoro_test_support
    PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(telvoro_test_support PUBLIC telvoro_framework)
endif()
