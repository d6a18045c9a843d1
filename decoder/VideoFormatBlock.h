#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What the decoder filter takes from an H.264 stream's format block: the picture size, how the
// frames frame their NAL units, and the sequence header (parameter sets) rewritten as Annex B
// units. The block is read by offset, without the platform's structures, so that the parsing
// builds and is fuzzed on any host; the Windows side checks the offsets against the structures.
class VideoFormatBlock {
 public:
  enum class Kind { VideoInfo, VideoInfo2, Mpeg2Video };
  enum class Result { Parsed, TooShort, BadSize, BadSequenceHeader };

  // Offsets into VIDEOINFOHEADER, VIDEOINFOHEADER2 and MPEG2VIDEOINFO.
  static constexpr size_t kVideoInfoSize = 88;
  static constexpr size_t kVideoInfo2Size = 112;
  static constexpr size_t kBitmapHeaderInVideoInfo = 48;
  static constexpr size_t kBitmapHeaderInVideoInfo2 = 72;
  static constexpr size_t kSequenceHeaderLengthInMpeg2 = 116;
  static constexpr size_t kFlagsInMpeg2 = 128;
  static constexpr size_t kSequenceHeaderInMpeg2 = 132;
  static constexpr size_t kBitmapWidthOffset = 4;
  static constexpr size_t kBitmapHeightOffset = 8;

  // `lengthPrefixed`: the stream's subtype says AVC1, whose frames carry NAL units with a length
  // in front instead of start codes, and whose sequence header gives each parameter set a
  // two-byte length.
  static Result Parse(Kind kind, const uint8_t* block, size_t length, bool lengthPrefixed,
                      VideoFormatBlock* parsed);

  int32_t width = 0;
  int32_t height = 0;
  // 0 for Annex B frames; 1, 2 or 4 for length-prefixed ones.
  int nalLengthSize = 0;
  // Annex B units; empty when the block has none.
  std::vector<uint8_t> sequenceHeader;
};
