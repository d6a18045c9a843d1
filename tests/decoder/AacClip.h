#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An ffmpeg-made AAC clip in ADTS frames from the build's clip folder: the frames as they are,
// the raw frames without their headers, and the stream's AudioSpecificConfig as the first
// header gives it.
struct AacClip {
  using Frame = std::vector<uint8_t>;

  // Reads TELVORO_CLIP_DIR/NAME.aac; no frames when the file cannot be read or is not ADTS.
  static AacClip Load(const std::string& name);

  std::vector<Frame> adtsFrames;
  std::vector<Frame> rawFrames;
  std::vector<uint8_t> audioSpecificConfig;
  uint32_t samplesPerSecond = 0;
  uint32_t channels = 0;
};
