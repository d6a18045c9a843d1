// Feeds the decoder filter's parsers what a server or a broken stream could send: a format block
// of each kind and frames of NAL units, Annex B or length-prefixed, with the parameter sets
// found in them parsed and a picture, NV12, RGB555 or RGB24, converted from whatever the bytes say.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoder/AnnexBScanner.h"
#include "decoder/PictureScaler.h"
#include "decoder/SequenceParameterSet.h"
#include "decoder/VideoFormatBlock.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

// Sizes from a parameter set and from a format block are held to the same bounds, 1 to
// kMaxDimension on both sides. A parser that reports success with a zero, negative or huge size
// therefore stops the run here.
void CheckSize(int32_t width, int32_t height) {
  fuzz::Check(width > 0 && height > 0 && width <= SequenceParameterSet::kMaxDimension &&
              height <= SequenceParameterSet::kMaxDimension);
}

void ScanFrame(const fuzz::Bytes& frame) {
  AnnexBScanner scanner(frame.data(), frame.size());
  fuzz::Check(scanner.LeadingBytes() <= frame.size());
  NalUnit unit;
  while (scanner.Next(&unit)) {
    // A unit may end exactly where the frame ends but not a byte later, so the end pointer is
    // compared with <=.
    fuzz::Check(unit.data >= frame.data() &&
                unit.data + unit.length <= frame.data() + frame.size());
    SequenceParameterSet set;
    if (unit.type == AnnexBScanner::kSequenceParameterSet &&
        SequenceParameterSet::Parse(unit.data, unit.length, &set)) {
      CheckSize(set.width, set.height);
    }
  }
  // The summary itself is dropped. The call is here for the walk it makes over arbitrary bytes.
  AnnexBScanner::Summarise(frame.data(), frame.size());
}

void ConvertPicture(fuzz::InputReader* input) {
  const int32_t width = 1 + input->Byte() % 64;
  const int32_t height = 1 + input->Byte() % 64;
  // The stride runs from width to width + 7, so it is never narrower than the picture. The buffer
  // length is drawn separately, so Describe meets both buffers that fit and buffers that are too
  // short.
  const int32_t stride = width + input->Byte() % 8;
  const int32_t frameWidth = 1 + input->Byte() % 64;
  const int32_t frameHeight = 1 + input->Byte() % 64;
  const fuzz::Bytes buffer = input->Take(input->Value(2) % 16384);
  Nv12Picture picture;
  if (!Nv12Picture::Describe(buffer.data(), buffer.size(), width, height, stride, &picture)) return;
  // The frame has exactly four bytes a pixel and no slack, so a write past the last pixel leaves
  // the allocation.
  std::vector<uint8_t> frame(static_cast<size_t>(frameWidth) * frameHeight * 4);
  PictureScaler scaler;
  scaler.Nv12ToRgb32(picture, frame.data(), frameWidth, frameHeight);
  std::vector<uint8_t> packed(Nv12Picture::PackedBytes(frameWidth, frameHeight));
  scaler.Nv12ToNv12(picture, packed.data(), frameWidth, frameHeight);
}

void ConvertRgb(fuzz::InputReader* input) {
  const uint8_t shape = input->Byte();
  const int32_t width = 1 + input->Byte() % 64;
  const int32_t height = 1 + input->Byte() % 64;
  const int32_t frameWidth = 1 + input->Byte() % 64;
  const int32_t frameHeight = 1 + input->Byte() % 64;
  const fuzz::Bytes buffer = input->Take(input->Value(2) % 16384);
  // Bit 1 of `shape` picks the pixel size and bit 0 the row order: 3 means RGB24 stored top-down.
  const int32_t pixelBytes = (shape & 2) != 0 ? RgbPicture::kRgb24 : RgbPicture::kRgb555;
  RgbPicture picture;
  if (!RgbPicture::Describe(buffer.data(), buffer.size(), width, height, pixelBytes,
                            (shape & 1) != 0, &picture)) {
    return;
  }
  std::vector<uint8_t> frame(static_cast<size_t>(frameWidth) * frameHeight * 4);
  PictureScaler scaler;
  scaler.RgbToRgb32(picture, frame.data(), frameWidth, frameHeight);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader input(data, size);
  const uint8_t choice = input.Byte();
  const auto kind = static_cast<VideoFormatBlock::Kind>(choice % 3);
  // Bit 2 combines freely with the remainder by three: choices 0, 1 and 2 give the three kinds
  // without length prefixes, and 6, 4 and 5 give them with prefixes.
  const bool lengthPrefixed = (choice & 4) != 0;
  const fuzz::Bytes block = input.Take(input.Value(2) % 1024);
  VideoFormatBlock format;
  if (VideoFormatBlock::Parse(kind, block.data(), block.size(), lengthPrefixed, &format) ==
      VideoFormatBlock::Result::Parsed) {
    CheckSize(format.width, format.height);
    ScanFrame(format.sequenceHeader);
  }
  while (!input.AtEnd()) {
    const uint8_t how = input.Byte();
    // The remainder picks the work: 0 scans the bytes as they are, 1 to 3 first rewrite them from
    // 1, 2 or 4 byte lengths, and 4 converts a picture. So 4 leads to NV12, and 0x86 (134,
    // remainder 4, top bit set) to RGB.
    if (how % 5 == 4) {
      if ((how & 0x80) != 0) {
        ConvertRgb(&input);
      } else {
        ConvertPicture(&input);
      }
      continue;
    }
    fuzz::Bytes frame = input.Take(input.Value(2) % 4096);
    if (how % 5 != 0) {
      const int lengthSizes[] = {1, 2, 4};
      fuzz::Bytes rewritten;
      // A refusal is not checked, so whatever stands in `rewritten` afterwards is scanned as well.
      AnnexBScanner::AppendLengthPrefixed(frame.data(), frame.size(), lengthSizes[how % 5 - 1],
                                          &rewritten);
      frame = rewritten;
    }
    ScanFrame(frame);
  }
  return 0;
}
