#pragma once

#include <cstddef>
#include <cstdint>

// The picture size an H.264 sequence parameter set describes, after cropping.
struct SequenceParameterSet {
  int profile = 0;
  int32_t width = 0;
  int32_t height = 0;

  // Reads the NAL unit (header byte included, emulation prevention bytes still in) far enough
  // for the size. False when it is not a sequence parameter set, ends too early or describes
  // no picture or one wider or taller than kMaxDimension.
  static bool Parse(const uint8_t* unit, size_t length, SequenceParameterSet* parsed);

  static constexpr int32_t kMaxDimension = 8192;
};
