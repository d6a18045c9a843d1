#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One NAL unit of an H.264 byte stream: its bytes from the header byte on, without the start
// code, and its type (the header's low five bits).
struct NalUnit {
  const uint8_t* data = nullptr;
  size_t length = 0;
  int type = 0;
};

// What a frame's NAL units hold, as far as the decoder filter needs to know before it hands the
// frame on: garbage in front, the parameter sets, and whether a picture starts fresh there.
struct AccessUnitSummary {
  size_t leadingBytes = 0;  // before the first start code
  int units = 0;
  bool sequenceHeader = false;  // a sequence parameter set (type 7)
  bool pictureHeader = false;   // a picture parameter set (type 8)
  bool keyFrame = false;        // an IDR slice (type 5)
  bool slice = false;           // any coded slice (types 1 to 5)
  bool forbiddenBit = false;    // a unit whose header has the forbidden zero bit set
  NalUnit firstSequenceHeader;  // valid when sequenceHeader
};

// Walks the NAL units of an Annex B byte stream (units after 00 00 01 or 00 00 00 01 start
// codes). Works on the caller's bytes without copying; no allocation.
class AnnexBScanner {
 public:
  static constexpr int kNonIdrSlice = 1;
  static constexpr int kIdrSlice = 5;
  static constexpr int kSequenceParameterSet = 7;
  static constexpr int kPictureParameterSet = 8;

  AnnexBScanner(const uint8_t* data, size_t length);

  // Bytes before the first start code (the whole length when there is none).
  size_t LeadingBytes() const { return firstUnit; }
  // The next unit; false once none is left. Empty units (two start codes in a row) are skipped.
  bool Next(NalUnit* unit);

  static AccessUnitSummary Summarise(const uint8_t* data, size_t length);

  // Rewrites a stream of NAL units that each carry a big-endian length of `lengthSize` bytes (1,
  // 2 or 4) in front, as Annex B units with four-byte start codes, appended to `out`. False when
  // a length runs past the end, or the length size is not one of those: `out` then holds the
  // units before the fault.
  static bool AppendLengthPrefixed(const uint8_t* data, size_t length, int lengthSize,
                                   std::vector<uint8_t>* out);

 private:
  // The position just past the first start code at or after `from`, or SIZE_MAX when none.
  size_t FindUnitStart(size_t from) const;

  const uint8_t* const data;
  const size_t length;
  size_t firstUnit;
  size_t position;
};
