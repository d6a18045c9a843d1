# The exports of Telvoro.dll, driven the way a host drives them: the DLL is loaded with
# LoadLibrary from beside the test program and plays the in-process test stream server's
# streams. The playback tests run once per Wine prefix, so that both video renderers that
# Render can pick are exercised; the pixel checks need the GDI one.
if(WIN32 AND TARGET Telvoro)
  set(API_TEST_HELPERS
      ${CMAKE_CURRENT_LIST_DIR}/ApiTestHelpers.cpp
      ${CMAKE_CURRENT_LIST_DIR}/HostWindow.cpp
      ${CMAKE_CURRENT_LIST_DIR}/ScreenPicture.cpp
      ${CMAKE_CURRENT_LIST_DIR}/TelvoroLibrary.cpp
      ${CMAKE_SOURCE_DIR}/tools/demo/WindowCapture.cpp)
  telvoro_test(ApiExportsTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ExportsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/HeaderFromC.c
            ${API_TEST_HELPERS}
    LIBS telvoro_test_server telvoro_test_support psapi user32 gdi32
    TIMEOUT 120)
  telvoro_test(ApiPlaybackTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlaybackTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/LeftBehind.cpp ${API_TEST_HELPERS}
    LIBS telvoro_test_server telvoro_test_support ole32 strmiids psapi user32 gdi32
    BOTH_RENDERERS
    TIMEOUT 240)
  telvoro_test(ApiTiledPlaybackTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TiledPlaybackTest.cpp ${API_TEST_HELPERS}
    LIBS telvoro_test_server telvoro_test_support psapi user32 gdi32
    BOTH_RENDERERS
    TIMEOUT 240)
  # Pictures for the host: frame callbacks and the latest picture in memory.
  telvoro_test(ApiFrameCallbackTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/FrameCallbackTest.cpp ${API_TEST_HELPERS}
    LIBS telvoro_test_server telvoro_test_support psapi user32 gdi32
    BOTH_RENDERERS
    TIMEOUT 240)
  # H.264 streams through the library's decoder filter.
  telvoro_test(ApiH264PlaybackTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/H264PlaybackTest.cpp ${API_TEST_HELPERS}
            ${CMAKE_SOURCE_DIR}/tests/decoder/H264Clip.cpp
    LIBS telvoro_test_server telvoro_test_support telvoro_video psapi user32 gdi32
    BOTH_RENDERERS
    TIMEOUT 240)
  telvoro_use_clips(ApiH264PlaybackTest)
  telvoro_use_clips(ApiH264PlaybackGdiTest)
  # Where TELVORO_LOG sends the lines.
  telvoro_test(ApiDiagnosticsOutputTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DiagnosticsOutputTest.cpp ${API_TEST_HELPERS}
    LIBS telvoro_test_server telvoro_test_support psapi user32 gdi32
    TIMEOUT 120)
  # A host whose standard output nobody reads: a program of its own, started by the test.
  add_executable(telvoro-stalled-host ${CMAKE_CURRENT_LIST_DIR}/StalledOutputHost.cpp
                 ${API_TEST_HELPERS})
  target_include_directories(telvoro-stalled-host PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(telvoro-stalled-host
    PRIVATE telvoro_test_server telvoro_test_support psapi user32 gdi32)
  telvoro_test(ApiStalledOutputTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/StalledOutputTest.cpp ${API_TEST_HELPERS}
    LIBS telvoro_test_server telvoro_test_support psapi user32 gdi32
    GDI_RENDERER
    TIMEOUT 300)
  add_dependencies(ApiStalledOutputTest telvoro-stalled-host)
  # A host that frees the library while its threads run, started by ApiEarlyUnloadTest in a
  # process of its own.
  add_executable(telvoro-early-unload-host
    ${CMAKE_CURRENT_LIST_DIR}/EarlyUnloadHost.cpp ${CMAKE_CURRENT_LIST_DIR}/HostWindow.cpp)
  target_include_directories(telvoro-early-unload-host PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(telvoro-early-unload-host PRIVATE user32 gdi32)
  telvoro_test(ApiEarlyUnloadTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/EarlyUnloadTest.cpp ${API_TEST_HELPERS}
    LIBS telvoro_test_server telvoro_test_support psapi user32 gdi32
    TIMEOUT 180)
  add_dependencies(ApiEarlyUnloadTest telvoro-early-unload-host)
  telvoro_test(ApiHostFeedbackTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/HostFeedbackTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/EventWindow.cpp ${API_TEST_HELPERS}
    LIBS telvoro_test_server telvoro_test_support ole32 strmiids psapi user32 gdi32
    GDI_RENDERER
    TIMEOUT 240)
  # Arguments refused, COM entered and left, the reason of a failure per thread, and the host's
  # window destroyed while playing.
  telvoro_test(ApiHostContractTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/HostContractTest.cpp ${API_TEST_HELPERS}
    LIBS telvoro_test_server telvoro_test_support psapi user32 gdi32
    TIMEOUT 180)
  # Statistics and snapshots read on a second thread while playbacks start and stop.
  telvoro_test(ApiReadsDuringStopTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReadsDuringStopTest.cpp ${API_TEST_HELPERS}
    LIBS telvoro_test_server telvoro_test_support psapi user32 gdi32
    BOTH_RENDERERS
    TIMEOUT 240)
  # Recording a stream through the exports; the renderer plays no part.
  telvoro_test(ApiRecordingTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/RecordingTest.cpp ${API_TEST_HELPERS}
    LIBS telvoro_test_server telvoro_test_support psapi user32 gdi32
    GDI_RENDERER
    TIMEOUT 240)
  # Snapshots and recordings of compressed streams, from the solid clips of make-test-clips.sh.
  telvoro_test(ApiCompressedStreamTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/CompressedStreamTest.cpp ${API_TEST_HELPERS}
    LIBS telvoro_test_server telvoro_test_support psapi user32 gdi32
    BOTH_RENDERERS
    TIMEOUT 240)
  foreach(test ApiCompressedStreamTest ApiCompressedStreamGdiTest)
    target_compile_definitions(${test} PRIVATE TELVORO_TEST_CLIP_DIR="Z:${CMAKE_BINARY_DIR}/clips")
    set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED test_clips)
  endforeach()
  # Several playbacks by handle in one process: two servers and two windows, servers that go
  # silent or close, handles that name nothing, calls from the wrong thread, and cycles that
  # leave nothing behind.
  telvoro_test(ApiPlaybackHandlesTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlaybackHandlesTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/EventWindow.cpp
            ${CMAKE_CURRENT_LIST_DIR}/LeftBehind.cpp ${API_TEST_HELPERS}
    LIBS telvoro_test_server telvoro_test_support ole32 strmiids psapi user32 gdi32
    BOTH_RENDERERS
    TIMEOUT 900)
  # Sixteen playbacks at once and a hundred cycles of four keep several cores busy; fewer tests
  # beside them keep the timing of the others as it is.
  set_tests_properties(ApiPlaybackHandlesTest ApiPlaybackHandlesGdiTest PROPERTIES PROCESSORS 4)
  # Playbacks that come back by themselves when their server does.
  telvoro_test(ApiReconnectPlaybackTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReconnectPlaybackTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/EventWindow.cpp ${API_TEST_HELPERS}
    LIBS telvoro_test_server telvoro_test_support psapi user32 gdi32
    BOTH_RENDERERS
    TIMEOUT 600)
  telvoro_test(TileLayoutTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TileLayoutTest.cpp
    LIBS telvoro_playback
    TIMEOUT 60)
  # Snapshots and recordings at paths no ANSI code page holds, through the wide functions.
  telvoro_test(ApiUnicodePathTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/UnicodePathTest.cpp ${API_TEST_HELPERS}
    LIBS telvoro_test_server telvoro_test_support psapi user32 gdi32
    TIMEOUT 180)
  # A playback's state and streams through start, outage, comeback and stop.
  telvoro_test(ApiPlaybackStateTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlaybackStateTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/EventWindow.cpp ${API_TEST_HELPERS}
    LIBS telvoro_test_server telvoro_test_support psapi user32 gdi32
    TIMEOUT 240)
  foreach(test ApiUnicodePathTest ApiPlaybackStateTest ApiPlaybackHandlesTest ApiPlaybackHandlesGdiTest ApiCompressedStreamTest
               ApiCompressedStreamGdiTest ApiRecordingTest
               ApiReadsDuringStopTest ApiReadsDuringStopGdiTest ApiExportsTest ApiPlaybackTest
               ApiPlaybackGdiTest ApiTiledPlaybackTest
               ApiTiledPlaybackGdiTest ApiDiagnosticsOutputTest ApiStalledOutputTest
               ApiEarlyUnloadTest ApiHostFeedbackTest ApiHostContractTest ApiH264PlaybackTest
               ApiH264PlaybackGdiTest ApiReconnectPlaybackTest
               ApiReconnectPlaybackGdiTest)
    add_dependencies(${test} Telvoro)
  endforeach()
endif()
# A decoder's failed stream told to the host, through the playback's own parts.
if(WIN32)
  telvoro_test(ApiStreamFailedEventTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/StreamFailedEventTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/EventWindow.cpp ${API_TEST_HELPERS}
            ${CMAKE_SOURCE_DIR}/tests/benchmark/BenchmarkGraph.cpp
    LIBS telvoro_playback telvoro_test_server telvoro_test_support ole32 strmiids psapi user32
         gdi32
    GDI_RENDERER
    TIMEOUT 120)
endif()
