# The six exports of Telvoro.dll, driven the way a host drives them: the DLL is loaded with
# LoadLibrary from beside the test program and plays the in-process test stream server's
# streams. The playback tests run once per Wine prefix, so that both video renderers that
# Render can pick are exercised; the pixel checks need the GDI one.
if(WIN32 AND TARGET Telvoro)
  set(API_TEST_HELPERS
      ${CMAKE_CURRENT_LIST_DIR}/ApiTestHelpers.cpp
      ${CMAKE_CURRENT_LIST_DIR}/HostWindow.cpp
      ${CMAKE_CURRENT_LIST_DIR}/TelvoroLibrary.cpp
      ${CMAKE_SOURCE_DIR}/tools/demo/WindowCapture.cpp)
  telvoro_test(ApiExportsTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ExportsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/HeaderFromC.c
            ${API_TEST_HELPERS}
    LIBS telvoro_test_server telvoro_test_support psapi user32 gdi32
    TIMEOUT 120)
  telvoro_test(ApiPlaybackTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlaybackTest.cpp ${API_TEST_HELPERS}
    LIBS telvoro_test_server telvoro_test_support ole32 strmiids psapi user32 gdi32
    TIMEOUT 240)
  telvoro_test(ApiPlaybackGdiTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlaybackTest.cpp ${API_TEST_HELPERS}
    LIBS telvoro_test_server telvoro_test_support ole32 strmiids psapi user32 gdi32
    GDI_RENDERER
    TIMEOUT 240)
  target_compile_definitions(ApiPlaybackGdiTest PRIVATE TELVORO_TEST_GDI_RENDERER=1)
  telvoro_test(ApiTiledPlaybackTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TiledPlaybackTest.cpp ${API_TEST_HELPERS}
    LIBS telvoro_test_server telvoro_test_support psapi user32 gdi32
    TIMEOUT 240)
  telvoro_test(ApiTiledPlaybackGdiTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TiledPlaybackTest.cpp ${API_TEST_HELPERS}
    LIBS telvoro_test_server telvoro_test_support psapi user32 gdi32
    GDI_RENDERER
    TIMEOUT 240)
  target_compile_definitions(ApiTiledPlaybackGdiTest PRIVATE TELVORO_TEST_GDI_RENDERER=1)
  telvoro_test(ApiHostFeedbackTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/HostFeedbackTest.cpp ${API_TEST_HELPERS}
    LIBS telvoro_test_server telvoro_test_support ole32 strmiids psapi user32 gdi32
    GDI_RENDERER
    TIMEOUT 240)
  foreach(test ApiExportsTest ApiPlaybackTest ApiPlaybackGdiTest ApiTiledPlaybackTest
               ApiTiledPlaybackGdiTest ApiHostFeedbackTest)
    add_dependencies(${test} Telvoro)
  endforeach()
endif()
