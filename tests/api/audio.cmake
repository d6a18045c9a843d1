# Audio streams beside the video, once with ALSA's null device as the sound output and once
# without any sound device. A test that needs a sound device points HOME at a folder whose
# .asoundrc makes ALSA's null device the default; the other points it at an empty folder, so
# that neither depends on the machine's own sound. Both let Wine load its ALSA driver, which
# the Wine sessions of the other tests leave out.
if(WIN32 AND TARGET Telvoro)
  set(null_sound_home ${CMAKE_BINARY_DIR}/sound-homes/null-device)
  set(no_sound_home ${CMAKE_BINARY_DIR}/sound-homes/no-device)
  file(WRITE ${null_sound_home}/.asoundrc "pcm.!default { type null }\n")
  file(MAKE_DIRECTORY ${no_sound_home})
  foreach(variant NoSound NullSound)
    telvoro_test(ApiAudioPlayback${variant}Test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioPlaybackTest.cpp
              ${CMAKE_CURRENT_LIST_DIR}/EventWindow.cpp ${API_TEST_HELPERS}
              ${CMAKE_SOURCE_DIR}/tests/decoder/AacClip.cpp
      LIBS telvoro_test_server telvoro_test_support psapi user32 gdi32
      GDI_RENDERER
      TIMEOUT 240)
    telvoro_use_clips(ApiAudioPlayback${variant}Test)
  endforeach()
  target_compile_definitions(ApiAudioPlaybackNullSoundTest PRIVATE TELVORO_TEST_NULL_SOUND=1)
  set_property(TEST ApiAudioPlaybackNullSoundTest APPEND PROPERTY ENVIRONMENT
               HOME=${null_sound_home} "WINEDLLOVERRIDES=mscoree,mshtml=")
  set_property(TEST ApiAudioPlaybackNoSoundTest APPEND PROPERTY ENVIRONMENT
               HOME=${no_sound_home} "WINEDLLOVERRIDES=mscoree,mshtml=")
  # Wine keeps the sound devices it finds in the prefix's registry: a process that finds none
  # while the other starts takes the null device away from it. One at a time.
  set_tests_properties(ApiAudioPlaybackNoSoundTest ApiAudioPlaybackNullSoundTest
                       PROPERTIES RESOURCE_LOCK wine-sound-devices)
endif()
