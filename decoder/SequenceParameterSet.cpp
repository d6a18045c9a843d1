/*
 * Walks the bit fields of an H.264 sequence parameter set in stream order until it has the coded
 * size and the crop, then turns them into a size in pixels. Exp-Golomb codes vary in length, so
 * even unwanted fields must be decoded to find where the next one begins. BitReader holds the
 * position, the helpers below it advance it and pass a failed read up, and Parse writes its result
 * only after the last check.
 */
#include "decoder/SequenceParameterSet.h"

namespace {

// Reads the bits of a NAL unit's payload, dropping emulation prevention bytes (the 03 of
// 00 00 03) on the way. Past the end every read fails.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t length) : data(data), length(length) {}

  bool Bit(uint32_t* bit) {
    if (bitInByte == 0 && !LoadByte()) return false;
    // LoadByte leaves 8 here, so the first bit taken from a byte is bit 7, its highest; once bit 0
    // is taken the next call loads again.
    bitInByte = bitInByte == 0 ? 7 : bitInByte - 1;
    *bit = (current >> bitInByte) & 1;
    return true;
  }
  bool Bits(int count, uint32_t* value) {
    *value = 0;
    for (int i = 0; i < count; ++i) {
      uint32_t bit = 0;
      if (!Bit(&bit)) return false;
      *value = *value << 1 | bit;
    }
    return true;
  }
  // An unsigned Exp-Golomb code; values above 2^31 - 2 are refused as no real stream has them.
  bool Unsigned(uint32_t* value) {
    int zeros = 0;
    uint32_t bit = 0;
    for (;;) {
      if (!Bit(&bit)) return false;
      if (bit == 1) break;
      // At most 31 leading zeros keep the shift below inside 32 bits. The code 00101 has two zeros
      // and the rest 01, so its value is 4 - 1 + 1 = 4.
      if (++zeros > 31) return false;
    }
    uint32_t rest = 0;
    if (!Bits(zeros, &rest)) return false;
    *value = (uint32_t{1} << zeros) - 1 + rest;
    return *value < 0x7FFFFFFFu;
  }
  // Codes alternate in sign: 1 gives 1, 2 gives -1, 3 gives 2, 4 gives -2. The limit in Unsigned
  // keeps code + 1 from overflowing.
  bool Signed(int32_t* value) {
    uint32_t code = 0;
    if (!Unsigned(&code)) return false;
    *value =
        (code & 1) != 0 ? static_cast<int32_t>((code + 1) / 2) : -static_cast<int32_t>(code / 2);
    return true;
  }

 private:
  bool LoadByte() {
    if (position >= length) return false;
    // The bytes 00 00 03 01 are read as 00 00 01. The zero count starts again after the 03, and a
    // 03 with nothing behind it counts as the end.
    if (zeroRun >= 2 && data[position] == 3) {
      zeroRun = 0;
      if (++position >= length) return false;
    }
    current = data[position++];
    zeroRun = current == 0 ? zeroRun + 1 : 0;
    bitInByte = 8;
    return true;
  }

  const uint8_t* data;
  size_t length;
  size_t position = 0;
  int zeroRun = 0;
  uint32_t current = 0;
  int bitInByte = 0;
};

bool SkipScalingList(BitReader* bits, int size) {
  int32_t last = 8;
  int32_t next = 8;
  for (int index = 0; index < size; ++index) {
    if (next != 0) {
      int32_t delta = 0;
      if (!bits->Signed(&delta)) return false;
      // A next of 0 ends the coded part: the remaining entries take no bits from the stream. With
      // last 8, a delta of -8 gives (8 - 8 + 256) % 256 = 0, so that one code is the whole list.
      next = (last + delta + 256) % 256;
    }
    if (next != 0) last = next;
  }
  return true;
}

// The profiles whose sequence parameter sets carry the chroma format and scaling matrices.
bool HasChromaFormat(int profile) {
  switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
      return true;
    default:
      return false;
  }
}

bool ReadChromaFormat(BitReader* bits, uint32_t* chromaFormat, uint32_t* separatePlanes) {
  *separatePlanes = 0;
  if (!bits->Unsigned(chromaFormat) || *chromaFormat > 3) return false;
  if (*chromaFormat == 3 && !bits->Bit(separatePlanes)) return false;
  uint32_t ignored = 0;
  if (!bits->Unsigned(&ignored) || !bits->Unsigned(&ignored) || !bits->Bit(&ignored)) return false;
  uint32_t matrices = 0;
  if (!bits->Bit(&matrices)) return false;
  if (matrices == 0) return true;
  const int lists = *chromaFormat == 3 ? 12 : 8;
  for (int list = 0; list < lists; ++list) {
    uint32_t present = 0;
    if (!bits->Bit(&present)) return false;
    if (present != 0 && !SkipScalingList(bits, list < 6 ? 16 : 64)) return false;
  }
  return true;
}

bool SkipPictureOrder(BitReader* bits) {
  uint32_t ignored = 0;
  uint32_t type = 0;
  if (!bits->Unsigned(&ignored) || !bits->Unsigned(&type)) return false;  // frame number bits
  // Type 0 carries one more code, type 2 carries nothing, and type 1 a flag, two offsets and a
  // counted list of offsets. Other types are refused.
  if (type == 0) return bits->Unsigned(&ignored);
  if (type != 1) return type == 2;
  int32_t offset = 0;
  uint32_t cycle = 0;
  if (!bits->Bit(&ignored) || !bits->Signed(&offset) || !bits->Signed(&offset)) return false;
  if (!bits->Unsigned(&cycle) || cycle > 255) return false;
  for (uint32_t index = 0; index < cycle; ++index) {
    if (!bits->Signed(&offset)) return false;
  }
  return true;
}

}  // namespace

bool SequenceParameterSet::Parse(const uint8_t* unit, size_t length, SequenceParameterSet* parsed) {
  if (length < 4 || (unit[0] & 0x1F) != 7) return false;
  BitReader bits(unit + 1, length - 1);
  uint32_t profile = 0;
  uint32_t ignored = 0;
  if (!bits.Bits(8, &profile) || !bits.Bits(16, &ignored)) return false;  // constraints, level
  if (!bits.Unsigned(&ignored) || ignored > 31) return false;             // its id
  // Profiles without the field mean 4:2:0, which is format 1; the crop units below depend on it.
  uint32_t chromaFormat = 1;
  uint32_t separatePlanes = 0;
  if (HasChromaFormat(static_cast<int>(profile)) &&
      !ReadChromaFormat(&bits, &chromaFormat, &separatePlanes)) {
    return false;
  }
  if (!SkipPictureOrder(&bits)) return false;
  if (!bits.Unsigned(&ignored) || !bits.Bit(&ignored)) return false;  // reference frames, gaps
  uint32_t widthInBlocks = 0;
  uint32_t heightInUnits = 0;
  uint32_t framesOnly = 0;
  if (!bits.Unsigned(&widthInBlocks) || !bits.Unsigned(&heightInUnits) || !bits.Bit(&framesOnly)) {
    return false;
  }
  if (framesOnly == 0 && !bits.Bit(&ignored)) return false;  // adaptive frame/field
  uint32_t cropped = 0;
  if (!bits.Bit(&ignored) || !bits.Bit(&cropped)) return false;  // direct 8x8 inference
  uint32_t crop[4] = {0, 0, 0, 0};                               // left, right, top, bottom
  if (cropped != 0) {
    for (uint32_t& edge : crop) {
      if (!bits.Unsigned(&edge)) return false;
    }
  }
  // Sizes are checked before they are multiplied, so nothing overflows.
  if (widthInBlocks >= kMaxDimension / 16 || heightInUnits >= kMaxDimension / 16) return false;
  // When fields are allowed, the height is coded in pairs of block rows, so both the height and
  // the vertical crop unit double.
  const int64_t lines = framesOnly != 0 ? 1 : 2;
  const int64_t width = (int64_t{widthInBlocks} + 1) * 16;
  const int64_t height = (int64_t{heightInUnits} + 1) * 16 * lines;
  const bool monochrome = chromaFormat == 0 || separatePlanes != 0;
  const int64_t cropX = monochrome || chromaFormat == 3 ? 1 : 2;
  const int64_t cropY = (monochrome || chromaFormat != 1 ? 1 : 2) * lines;
  const int64_t croppedWidth = width - cropX * (int64_t{crop[0]} + crop[1]);
  // For 1080 rows of 4:2:0 frames: 67 units give 68 * 16 = 1088, and a bottom crop of 4 takes off
  // 2 * 4 = 8. The crop values have no check of their own, so the sums are made in 64 bits.
  const int64_t croppedHeight = height - cropY * (int64_t{crop[2]} + crop[3]);
  // The height is checked again because lines may have doubled it: 511 units pass the earlier test
  // but give 16384 rows with fields.
  if (croppedWidth <= 0 || croppedHeight <= 0 || height > kMaxDimension) return false;
  parsed->profile = static_cast<int>(profile);
  parsed->width = static_cast<int32_t>(croppedWidth);
  parsed->height = static_cast<int32_t>(croppedHeight);
  return true;
}
