#include "decoder/VideoFormatBlock.h"

#include "decoder/AnnexBScanner.h"
#include "decoder/SequenceParameterSet.h"

namespace {

constexpr int kDefaultNalLengthSize = 4;

uint32_t ReadLe32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

// A parameter-set list of AVC1's sequence header: each unit with a two-byte length in front.
bool AppendParameterSets(const uint8_t* data, size_t length, std::vector<uint8_t>* out) {
  return AnnexBScanner::AppendLengthPrefixed(data, length, 2, out);
}

// The sequence header must hold a sequence parameter set; when that set can be read, its size
// is the picture's (the bitmap header's may be a container's guess).
bool AdoptSequenceHeader(VideoFormatBlock* parsed) {
  const std::vector<uint8_t>& header = parsed->sequenceHeader;
  const AccessUnitSummary summary = AnnexBScanner::Summarise(header.data(), header.size());
  if (!summary.sequenceHeader) return false;
  SequenceParameterSet set;
  if (SequenceParameterSet::Parse(summary.firstSequenceHeader.data,
                                  summary.firstSequenceHeader.length, &set)) {
    parsed->width = set.width;
    parsed->height = set.height;
  }
  return true;
}

}  // namespace

VideoFormatBlock::Result VideoFormatBlock::Parse(Kind kind, const uint8_t* block, size_t length,
                                                 bool lengthPrefixed, VideoFormatBlock* parsed) {
  *parsed = VideoFormatBlock();
  const size_t headerSize = kind == Kind::VideoInfo ? kVideoInfoSize : kVideoInfo2Size;
  const size_t bitmap =
      kind == Kind::VideoInfo ? kBitmapHeaderInVideoInfo : kBitmapHeaderInVideoInfo2;
  size_t sequenceStart = headerSize;
  size_t sequenceLength = length > headerSize ? length - headerSize : 0;
  if (kind == Kind::Mpeg2Video) {
    if (block == nullptr || length < kSequenceHeaderInMpeg2) return Result::TooShort;
    sequenceStart = kSequenceHeaderInMpeg2;
    sequenceLength = ReadLe32(block + kSequenceHeaderLengthInMpeg2);
    if (sequenceLength > length - kSequenceHeaderInMpeg2) return Result::TooShort;
    const uint32_t flags = ReadLe32(block + kFlagsInMpeg2);
    if (lengthPrefixed)
      parsed->nalLengthSize = flags != 0 ? static_cast<int>(flags) : kDefaultNalLengthSize;
  } else {
    if (block == nullptr || length < headerSize) return Result::TooShort;
    if (lengthPrefixed) parsed->nalLengthSize = kDefaultNalLengthSize;
  }
  if (parsed->nalLengthSize != 0 && parsed->nalLengthSize != 1 && parsed->nalLengthSize != 2 &&
      parsed->nalLengthSize != 4) {
    return Result::BadSequenceHeader;
  }

  const int32_t width = static_cast<int32_t>(ReadLe32(block + bitmap + kBitmapWidthOffset));
  const int32_t height = static_cast<int32_t>(ReadLe32(block + bitmap + kBitmapHeightOffset));
  // A top-down bitmap header gives a negative height; INT32_MIN has no magnitude.
  if (height == INT32_MIN) return Result::BadSize;
  parsed->width = width;
  parsed->height = height < 0 ? -height : height;

  if (sequenceLength != 0) {
    const uint8_t* sequence = block + sequenceStart;
    const bool copied =
        lengthPrefixed ? AppendParameterSets(sequence, sequenceLength, &parsed->sequenceHeader)
                       : (parsed->sequenceHeader.assign(sequence, sequence + sequenceLength), true);
    // Bytes after a VIDEOINFOHEADER(2) that are no sequence header are simply not one.
    if (!copied || !AdoptSequenceHeader(parsed)) {
      if (kind == Kind::Mpeg2Video) return Result::BadSequenceHeader;
      parsed->sequenceHeader.clear();
    }
  }
  if (parsed->width <= 0 || parsed->height <= 0 ||
      parsed->width > SequenceParameterSet::kMaxDimension ||
      parsed->height > SequenceParameterSet::kMaxDimension) {
    return Result::BadSize;
  }
  return Result::Parsed;
}
