# Compressed streams through the exports. Their clips are made at test time with ffmpeg, by a
# set-up step that every test needing them requires.
if(WIN32 AND TARGET Telvoro)
  set(TELVORO_TEST_CLIP_DIR ${CMAKE_BINARY_DIR}/clips)
  add_test(NAME make_test_clips
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/make-test-clips.sh ${TELVORO_TEST_CLIP_DIR})
  set_tests_properties(make_test_clips PROPERTIES FIXTURES_SETUP test_clips TIMEOUT 120)
  telvoro_test(ApiCompressedPlaybackTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/CompressedPlaybackTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ApiTestHelpers.cpp
            ${CMAKE_CURRENT_LIST_DIR}/HostWindow.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ScreenPicture.cpp
            ${CMAKE_CURRENT_LIST_DIR}/TelvoroLibrary.cpp
            ${CMAKE_SOURCE_DIR}/tools/demo/WindowCapture.cpp
    LIBS telvoro_test_server telvoro_test_support psapi user32 gdi32
    BOTH_RENDERERS
    TIMEOUT 240)
  foreach(test ApiCompressedPlaybackTest ApiCompressedPlaybackGdiTest)
    # Wine reads the clips through its drive Z:, the Unix root.
    target_compile_definitions(${test} PRIVATE TELVORO_TEST_CLIP_DIR="Z:${TELVORO_TEST_CLIP_DIR}")
    set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED test_clips)
    add_dependencies(${test} Telvoro)
  endforeach()
endif()
