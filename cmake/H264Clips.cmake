# H.264 test clips made by ffmpeg (libx264) in the build folder: Annex B byte streams of 25 fps
# baseline video with one key frame at the start. h264_clip(NAME LAVFI_SOURCE SIZE FRAMES) (the
# source with its options but the size) adds BUILD/clips/NAME.h264 to the h264_clips target;
# tests that read clips depend on it and find the folder in TELVORO_CLIP_DIR (as the Windows
# programs under Wine see it).
find_program(TELVORO_FFMPEG ffmpeg)
set(TELVORO_CLIP_DIR ${CMAKE_BINARY_DIR}/clips)
add_custom_target(h264_clips)

function(h264_clip name source size frames)
  set(clip ${TELVORO_CLIP_DIR}/${name}.h264)
  add_custom_command(OUTPUT ${clip}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TELVORO_CLIP_DIR}
    COMMAND ${TELVORO_FFMPEG} -loglevel error -y -f lavfi -i ${source}:size=${size}
            -frames:v ${frames} -pix_fmt yuv420p -c:v libx264 -profile:v baseline
            -tune zerolatency -g 1000 -f h264 ${clip}
    VERBATIM)
  add_custom_target(h264_clip_${name} DEPENDS ${clip})
  add_dependencies(h264_clips h264_clip_${name})
endfunction()

# An AAC clip of a sine tone in ADTS frames, BUILD/clips/NAME.aac, in the same clips target:
# aac_clip(NAME RATE CHANNELS SECONDS).
function(aac_clip name rate channels seconds)
  set(clip ${TELVORO_CLIP_DIR}/${name}.aac)
  add_custom_command(OUTPUT ${clip}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TELVORO_CLIP_DIR}
    COMMAND ${TELVORO_FFMPEG} -loglevel error -y -f lavfi
            -i sine=frequency=440:sample_rate=${rate}:duration=${seconds} -ac ${channels}
            -c:a aac -f adts ${clip}
    VERBATIM)
  add_custom_target(aac_clip_${name} DEPENDS ${clip})
  add_dependencies(h264_clips aac_clip_${name})
endfunction()

# Gives a test program the clips: built before it, their folder as a Windows path.
function(telvoro_use_clips target)
  add_dependencies(${target} h264_clips)
  target_compile_definitions(${target} PRIVATE TELVORO_CLIP_DIR="Z:${TELVORO_CLIP_DIR}")
endfunction()

if(WIN32 AND TELVORO_FFMPEG)
  h264_clip(red color=c=red:rate=25 320x240 25)
  h264_clip(blue color=c=blue:rate=25 320x240 25)
  foreach(colour red lime blue white)
    h264_clip(${colour}_tile color=c=${colour}:rate=25 160x120 25)
  endforeach()
  h264_clip(pattern testsrc=rate=25 320x240 25)
  h264_clip(small_pattern testsrc=rate=25 160x120 25)
  aac_clip(tone_8k_mono 8000 1 1)
  aac_clip(tone_48k_stereo 48000 2 0.5)
  aac_clip(tone_24k_mono 24000 1 2)
endif()
