# A captured stream replayed through Telvoro.dll, beside the live one.
if(WIN32 AND TARGET Telvoro)
  telvoro_test(ReplayPlaybackTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReplayPlaybackTest.cpp ${API_TEST_HELPERS}
    LIBS telvoro_probe telvoro_tools_fixture telvoro_test_support psapi user32 gdi32
    GDI_RENDERER
    TIMEOUT 180)
  add_dependencies(ReplayPlaybackTest Telvoro)
endif()
