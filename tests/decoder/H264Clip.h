#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An ffmpeg-made Annex B clip from the build's clip folder, split into access units: one frame
// each, its parameter sets in front of the key frame. A frame starts at a parameter set, an
// access unit delimiter or SEI after a slice, or at a slice that begins a new picture.
class H264Clip {
 public:
  using Frame = std::vector<uint8_t>;

  // Reads TELVORO_CLIP_DIR/NAME.h264; empty when the file cannot be read.
  static std::vector<Frame> Load(const std::string& name);
  static std::vector<Frame> Split(const std::vector<uint8_t>& stream);
};
